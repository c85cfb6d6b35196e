// Packs the working image into PNG scanlines (without filter bytes): samples
// below 8 bits are packed most significant first, rows padded to whole bytes.
// Samples of 8 and 16 bits are the scanlines already: their bytes are taken
// over, not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/pixel_buffer.h"
#include "platform/pngopt/image.h"

namespace orveth::pngopt {

struct Scanlines {
  std::size_t row_bytes = 0;
  // Bytes of one pixel, at least 1: the distance the filters look back.
  std::size_t filter_stride = 1;
  std::uint32_t height = 0;
  PixelBuffer bytes;  // height × row_bytes

  std::span<const std::uint8_t> row(std::size_t y) const {
    return {bytes.data() + y * row_bytes, row_bytes};
  }
};

// Takes the image's pixel data (the image keeps its header, all that
// write_png reads).
Scanlines take_scanlines(Image& image);

}  // namespace orveth::pngopt
