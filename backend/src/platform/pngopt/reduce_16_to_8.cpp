#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {

std::optional<Image> reduce_16_to_8(const Image& image) {
  if (image.depth != 16) return std::nullopt;
  const auto& in = image.data;
  for (std::size_t i = 0; i < in.size(); i += 2) {
    if (in[i] != in[i + 1]) return std::nullopt;
  }
  if (image.key) {
    for (std::uint16_t v : *image.key) {
      if ((v >> 8) != (v & 0xff)) return std::nullopt;
    }
  }
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.color = image.color;
  out.depth = 8;
  out.data.resize(in.size() / 2);
  for (std::size_t i = 0; i < out.data.size(); ++i) out.data[i] = in[2 * i];
  if (image.key) {
    out.key = *image.key;
    for (std::uint16_t& v : *out.key) v &= 0xff;
  }
  return out;
}

}  // namespace orveth::pngopt
