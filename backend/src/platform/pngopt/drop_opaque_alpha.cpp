#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {

std::optional<Image> drop_opaque_alpha(const Image& image) {
  if (!has_alpha_channel(image.color)) return std::nullopt;
  const std::size_t stride = pixel_stride(image);
  const std::size_t sample = image.depth == 16 ? 2 : 1;
  const std::size_t kept = stride - sample;
  const auto& in = image.data;
  for (std::size_t p = kept; p < in.size(); p += stride) {
    for (std::size_t b = 0; b < sample; ++b) {
      if (in[p + b] != 0xff) return std::nullopt;
    }
  }
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.color = image.color == ColorType::Rgba ? ColorType::Rgb : ColorType::Grey;
  out.depth = image.depth;
  out.data.resize(pixel_count(image) * kept);
  for (std::size_t p = 0, q = 0; p < in.size(); p += stride, q += kept) {
    for (std::size_t b = 0; b < kept; ++b) out.data[q + b] = in[p + b];
  }
  return out;
}

}  // namespace orveth::pngopt
