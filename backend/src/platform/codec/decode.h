// Decoding a whole image file into a Raster.
//
// The decoder is chosen by the path's extension alone (case-insensitive); the
// content is not sniffed, so PNG data named .jpg fails in the JPEG decoder.
// Before any pixel memory is allocated the raster size announced by the header
// is checked against kMaxRasterBytes (lib/raster_limit.h). Only regular files
// are read (opened without blocking, so a named pipe fails at once), and only
// up to kMaxSourceBytes. JPEG, PNG, still WebP, AVIF, GIF, TIFF, BMP, TGA, HDR,
// PNM and Farbfeld are decoded as the file is read through a fixed buffer
// (source_reader.h); the other formats' readers take the whole file in memory.
//
// Errors are descriptions without a prefix (texts in codec_messages.h): the
// operating system's text for I/O failures; "The path is not a regular file";
// "The file is larger than the source limit: {n} bytes of at most
// 1073741824"; "The image format could not be determined" for a name without
// an extension; "The file extension `.\"xyz\"` was not recognized as an image
// format"; "Memory limit exceeded"
// for a raster over the limit; and "Format error decoding {format}: {detail}"
// for damaged data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/raster_limit.h"
#include "lib/result.h"
#include "platform/codec/orientation.h"
#include "platform/codec/raster.h"
#include "platform/codec/ycbcr_planes.h"

namespace orveth::codec {

// The largest source file decode_file reads: twice the raster limit, room for
// any uncompressed or text-coded raster the limit admits. A larger file is
// refused before a byte of it is read, and one that grows past it while it is
// read fails at the read that crosses it.
inline constexpr std::uint64_t kMaxSourceBytes = 2 * kMaxRasterBytes;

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

// One row of the extension table that both decoding and path intake read.
struct ExtensionFormat {
  std::string_view extension;  // lower case, without the dot
  ImageFormat format;
  // One of the usual names of a web format (jpg, jpeg, png, webp, avif): the
  // files listed for optimization.
  bool web;
};

// The row for jpg/jpeg/jfif, png/apng, webp, gif, tif/tiff, tga, dds, bmp,
// ico, hdr, exr, pbm/pam/ppm/pgm/pnm, ff, qoi or avif, compared ignoring ASCII
// case; nullptr for any other extension.
const ExtensionFormat* find_extension(std::string_view extension);

// The format of find_extension's row.
std::optional<ImageFormat> format_from_extension(std::string_view extension);

struct DecodedImage {
  Raster raster;
  // The EXIF orientation the source asks viewers to apply (1 when absent).
  Orientation orientation = Orientation::Normal;
  // The ICC profile embedded in the source, which the raster's pixels are in
  // (empty when there is none). CMYK sources come already converted to sRGB,
  // through their profile when they carry one, so theirs is not passed on.
  std::vector<std::uint8_t> icc_profile;
  // The picture's size as the source stores it. Larger than the raster's when
  // the decoder shrank it while decoding (ShrinkBound).
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
  // Set, with `raster` left empty, when the caller asked for planes
  // (PlanesWanted) and the source had them to give.
  std::optional<YcbcrPlanes> planes;
};

// The smallest raster, in stored orientation, that the caller can use.
struct MinimumSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Asked by a decoder that can shrink while it decodes, once it knows the
// stored size and the orientation: how small the raster may become, or
// nullopt for full size. JPEG shrinks in its DCT (jpeg_scale_eighths); the
// other formats always decode at full size.
using ShrinkBound = std::function<std::optional<MinimumSize>(
    std::uint32_t width, std::uint32_t height, Orientation orientation)>;

// The DCT scale, in eighths, at which a JPEG of width × height is decoded so
// that its raster is at least `least` in both directions: the smallest M of
// 1 … 6 whose M/8 (each side rounded up, as libjpeg sizes its output) is
// large enough; 8 (full size) when none is. libjpeg-turbo decodes at M/8 in
// its inverse DCT, for a fraction of the full decode's cost.
unsigned jpeg_scale_eighths(std::uint32_t width, std::uint32_t height, MinimumSize least);

// How the JPEG decoder delivers a YCbCr source (PlanesWanted).
enum class PlanesForm {
  // In the raster, as RGB.
  None,
  // As planes (DecodedImage::planes), as stored.
  Stored,
  // As planes, luma as stored and the chroma halved for a 4:2:0 encoder of
  // the picture at its decoded size while it is decoded (ChromaHalving): the
  // chroma planes at their stored size are never held whole.
  ChromaHalved,
};

// Asked by the JPEG decoder, once it knows the stored size, the orientation
// and the embedded ICC profile (empty when there is none), for a YCbCr source
// whose chroma is sampled 1x1 under luma at the frame's sampling (4:4:4,
// 4:2:2, 4:2:0, 4:4:0, 4:1:1): whether to deliver its planes instead of RGB,
// and in which form. They come at the same reduced scale the raster would.
using PlanesWanted =
    std::function<PlanesForm(std::uint32_t width, std::uint32_t height, Orientation orientation,
                             std::span<const std::uint8_t> icc_profile)>;

Result<DecodedImage> decode_file(const std::filesystem::path& path, const ShrinkBound& shrink = {},
                                 const PlanesWanted& planes = {});

}  // namespace orveth::codec
