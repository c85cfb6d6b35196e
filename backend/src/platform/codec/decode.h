// Decoding a whole image file into a Raster.
//
// The decoder is chosen by the path's extension alone (case-insensitive); the
// content is not sniffed, so PNG data named .jpg fails in the JPEG decoder.
// Before any pixel memory is allocated the raster size announced by the header
// is checked against kMaxRasterBytes. Errors are descriptions without a prefix:
// the operating system's text for I/O failures, "The image format Avif is not
// supported", "The file extension {} was not recognized as an image format",
// or the decoder's own message for damaged data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.h"
#include "platform/codec/orientation.h"
#include "platform/codec/raster.h"

namespace orveth::codec {

inline constexpr std::uint64_t kMaxRasterBytes = 512ull * 1024 * 1024;

enum class ImageFormat {
  Jpeg,
  Png,
  Webp,
  Gif,
  Tiff,
  Tga,
  Dds,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Pnm,
  Farbfeld,
  Qoi,
  Avif,
};

// "Jpeg", "Png", "Avif" …: the name used in messages.
std::string_view format_name(ImageFormat format);

// jpg/jpeg/jfif, png/apng, webp, gif, tif/tiff, tga, dds, bmp, ico, hdr, exr,
// pbm/pam/ppm/pgm/pnm, ff, qoi, avif; compared case-insensitively.
std::optional<ImageFormat> format_from_extension(std::string_view extension);

struct DecodedImage {
  Raster raster;
  // The EXIF orientation the source asks viewers to apply (1 when absent).
  Orientation orientation = Orientation::Normal;
};

Result<DecodedImage> decode_file(const std::filesystem::path& path);

}  // namespace orveth::codec
