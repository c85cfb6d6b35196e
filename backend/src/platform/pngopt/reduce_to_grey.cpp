/*
 * Turns RGB or RGBA whose every pixel has equal red, green and blue into grey or grey-alpha,
 * compacting in place. A non-grey key or any mismatching pixel returns false before data changes.
 */
#include "platform/pngopt/reductions.h"

#include <algorithm>

namespace orveth::pngopt {

bool reduce_to_grey(Image& image) {
  if (image.color != ColorType::Rgb && image.color != ColorType::Rgba) return false;
  if (image.key && ((*image.key)[0] != (*image.key)[1] || (*image.key)[0] != (*image.key)[2])) {
    return false;
  }
  const std::size_t sample = image.depth == 16 ? 2 : 1;
  const std::size_t stride = pixel_stride(image);
  auto& data = image.data;
  for (std::size_t p = 0; p < data.size(); p += stride) {
    const auto* px = &data[p];
    // Compares red's bytes with green's and with blue's, two bytes each at depth 16.
    if (!std::equal(px, px + sample, px + sample) ||
        !std::equal(px, px + sample, px + 2 * sample)) {
      return false;
    }
  }
  const bool alpha = image.color == ColorType::Rgba;
  image.color = alpha ? ColorType::GreyAlpha : ColorType::Grey;
  const std::size_t out_stride = (alpha ? 2 : 1) * sample;
  // Pixel k moves from k × stride down to k × out_stride: nothing is written
  // over a sample before it is read.
  for (std::size_t p = 0, q = 0; p < data.size(); p += stride, q += out_stride) {
    for (std::size_t b = 0; b < sample; ++b) data[q + b] = data[p + b];
    if (!alpha) continue;
    for (std::size_t b = 0; b < sample; ++b) data[q + sample + b] = data[p + 3 * sample + b];
  }
  // For example, 10 RGBA8 pixels shrink from 40 to 20 bytes. The key keeps its three equal values,
  // and grey reads the first.
  data.resize(pixel_count(image) * out_stride);
  return true;
}

}  // namespace orveth::pngopt
