// Chunk writer: IHDR, PLTE and tRNS from the image's header fields, the given
// zlib stream as IDAT, IEND. Nothing else is ever written. The image is
// non-interlaced; its pixel data is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pngopt/image.h"

namespace orveth::pngopt {

std::vector<std::uint8_t> write_png(const Image& image, std::span<const std::uint8_t> zlib);

// The size write_png returns for a zlib stream of `zlib_size` bytes: what an
// encoding of this image costs as a whole file, PLTE and tRNS included.
std::size_t png_size(const Image& image, std::size_t zlib_size);

// Appends one chunk (length, type, data, CRC) to `out`.
void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                  std::span<const std::uint8_t> data);

}  // namespace orveth::pngopt
