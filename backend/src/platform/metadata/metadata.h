// Metadata kept on request: the source's EXIF, XMP and ICC profile, adjusted
// to the output's pixels and written into the encoded output's own places.
//
// Reading and rewriting the blocks goes through Exiv2; nothing here throws and
// Exiv2 prints nothing (its messages are only used to notice damaged EXIF).
// Every function is safe to call from many threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orveth::metadata {

using Bytes = std::vector<std::uint8_t>;

// The blocks an output carries. Each may be empty.
struct Blocks {
  Bytes exif;       // a TIFF-structured EXIF block ("II*\0" or "MM\0*"), no "Exif\0\0"
  std::string xmp;  // an XMP packet
  Bytes icc;        // an ICC profile
};

// The EXIF and XMP of a JPEG, PNG or WebP file (other files give none), made
// to describe upright pixels of `width` x `height`: orientation 1 where an
// orientation is given (EXIF Orientation, tiff:Orientation), the pixel
// dimensions (EXIF PixelXDimension/PixelYDimension, and ImageWidth/ImageLength
// where present; exif:PixelXDimension/PixelYDimension and
// tiff:ImageWidth/ImageLength where present) set to the output's size, and the
// EXIF thumbnail removed. All other fields are kept as they are, GPS included.
// A block that Exiv2 reports damaged, cannot parse or cannot write back is
// left out, never copied in part; a file Exiv2 cannot read gives none.
// `icc` is passed through as the blocks' profile.
Blocks read_adjusted(const std::filesystem::path& source, std::uint32_t width, std::uint32_t height,
                     Bytes icc);

enum class Container { Jpeg, Png, Webp };

// `encoded` with the blocks written in: JPEG as an APP1 "Exif" segment, an
// APP1 XMP segment and APP2 "ICC_PROFILE" segments; PNG as eXIf, iTXt
// "XML:com.adobe.xmp" and iCCP chunks before the image data; WebP as EXIF,
// XMP and ICCP chunks (extended format). A block the container cannot hold
// is left out: an EXIF or XMP block over the 64 KiB of a JPEG segment, a
// profile whose colour model is not the PNG's (an RGB profile on pixels the
// PNG optimizer wrote as grey). Empty blocks
// return `encoded` unchanged. Fails only when the encoded file itself cannot
// be rewritten, with the library's description.
Result<Bytes> embed(Container container, Bytes encoded, const Blocks& blocks);

}  // namespace orveth::metadata
