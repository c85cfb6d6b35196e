// Packs the working image into PNG scanlines (without filter bytes): samples
// below 8 bits are packed most significant first, rows padded to whole bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pngopt/image.h"

namespace orveth::pngopt {

struct Scanlines {
  std::size_t row_bytes = 0;
  // Bytes of one pixel, at least 1: the distance the filters look back.
  std::size_t filter_stride = 1;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // height × row_bytes

  std::span<const std::uint8_t> row(std::size_t y) const {
    return {bytes.data() + y * row_bytes, row_bytes};
  }
};

Scanlines pack_scanlines(const Image& image);

}  // namespace orveth::pngopt
