/*
 * Turns the working image into unfiltered PNG rows: at 8 or 16 bits the pixel buffer is moved over
 * whole, while below 8 bits each one-byte sample is packed into a fresh zeroed buffer and the
 * image's buffer is released.
 */
#include "platform/pngopt/scanlines.h"

#include <utility>

namespace orveth::pngopt {

Scanlines take_scanlines(Image& image) {
  Scanlines out;
  out.height = image.height;
  if (image.depth >= 8) {
    out.filter_stride = pixel_stride(image);
    out.row_bytes = out.filter_stride * image.width;
    out.bytes = std::move(image.data);
    return out;
  }
  // Sub-byte depths only occur with one sample per pixel (grey or indexed).
  const unsigned depth = image.depth;
  const unsigned per_byte = 8 / depth;
  out.row_bytes = (std::size_t{image.width} + per_byte - 1) / per_byte;
  out.bytes.assign(out.row_bytes * image.height, 0);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = &image.data[y * image.width];
    std::uint8_t* row = &out.bytes[y * out.row_bytes];
    for (std::size_t x = 0; x < image.width; ++x) {
      // Example at depth 2: per_byte is 4, so x = 0 shifts by 6 and x = 3 by 0; x = 4 starts byte
      // 1, so width 5 gives row_bytes 2.
      const unsigned shift = 8 - depth * (x % per_byte + 1);
      row[x / per_byte] |= static_cast<std::uint8_t>(in[x] << shift);
    }
  }
  image.data = PixelBuffer();
  return out;
}

}  // namespace orveth::pngopt
