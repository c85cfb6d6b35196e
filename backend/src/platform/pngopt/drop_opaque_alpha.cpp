/*
 * Removes the alpha channel when every pixel's alpha sample is fully opaque, packing the remaining
 * samples in place; if any alpha byte is not 0xff it returns false with the image unchanged.
 */
#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {

bool drop_opaque_alpha(Image& image) {
  if (!has_alpha_channel(image.color)) return false;
  const std::size_t stride = pixel_stride(image);
  const std::size_t sample = image.depth == 16 ? 2 : 1;
  const std::size_t kept = stride - sample;
  auto& data = image.data;
  for (std::size_t p = kept; p < data.size(); p += stride) {
    for (std::size_t b = 0; b < sample; ++b) {
      if (data[p + b] != 0xff) return false;
    }
  }
  image.color = image.color == ColorType::Rgba ? ColorType::Rgb : ColorType::Grey;
  // Packing runs front to back with q never ahead of p, so each source pixel is read before its
  // bytes can be overwritten.
  for (std::size_t p = 0, q = 0; p < data.size(); p += stride, q += kept) {
    for (std::size_t b = 0; b < kept; ++b) data[q + b] = data[p + b];
  }
  data.resize(pixel_count(image) * kept);
  return true;
}

}  // namespace orveth::pngopt
