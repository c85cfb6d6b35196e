#include "platform/pngopt/reductions.h"

#include <algorithm>

namespace orveth::pngopt {

std::optional<Image> reduce_to_grey(const Image& image) {
  if (image.color != ColorType::Rgb && image.color != ColorType::Rgba) return std::nullopt;
  if (image.key && ((*image.key)[0] != (*image.key)[1] || (*image.key)[0] != (*image.key)[2])) {
    return std::nullopt;
  }
  const std::size_t sample = image.depth == 16 ? 2 : 1;
  const std::size_t stride = pixel_stride(image);
  const auto& in = image.data;
  for (std::size_t p = 0; p < in.size(); p += stride) {
    const auto* px = &in[p];
    if (!std::equal(px, px + sample, px + sample) ||
        !std::equal(px, px + sample, px + 2 * sample)) {
      return std::nullopt;
    }
  }
  const bool alpha = image.color == ColorType::Rgba;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.color = alpha ? ColorType::GreyAlpha : ColorType::Grey;
  out.depth = image.depth;
  out.key = image.key;
  const std::size_t out_stride = (alpha ? 2 : 1) * sample;
  out.data.resize(pixel_count(image) * out_stride);
  for (std::size_t p = 0, q = 0; p < in.size(); p += stride, q += out_stride) {
    std::copy_n(&in[p], sample, &out.data[q]);
    if (alpha) std::copy_n(&in[p + 3 * sample], sample, &out.data[q + sample]);
  }
  return out;
}

}  // namespace orveth::pngopt
