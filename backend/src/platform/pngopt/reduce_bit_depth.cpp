#include "platform/pngopt/reductions.h"

#include <algorithm>
#include <array>

namespace orveth::pngopt {
namespace {

// The smallest depth whose scale holds every grey value: a value v of depth d
// stands for v × 255 / (2^d − 1) at depth 8, so it must be a multiple of that
// step.
std::uint8_t smallest_grey_depth(const std::array<bool, 256>& used) {
  for (std::uint8_t depth : {1, 2, 4}) {
    const int step = 255 / ((1 << depth) - 1);
    bool fits = true;
    for (int v = 0; v < 256 && fits; ++v) fits = !used[v] || v % step == 0;
    if (fits) return depth;
  }
  return 8;
}

}  // namespace

bool reduce_bit_depth(Image& image) {
  if (image.depth != 8) return false;
  if (image.color == ColorType::Indexed) {
    const std::size_t entries = image.palette.size();
    const std::uint8_t depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    if (depth == 8) return false;
    image.depth = depth;
    return true;
  }
  if (image.color != ColorType::Grey) return false;

  std::array<bool, 256> used{};
  for (std::uint8_t v : image.data) used[v] = true;
  if (image.key) used[(*image.key)[0]] = true;
  const std::uint8_t depth = smallest_grey_depth(used);
  if (depth == 8) return false;
  const int step = 255 / ((1 << depth) - 1);
  image.depth = depth;
  for (auto& v : image.data) v = static_cast<std::uint8_t>(v / step);
  if (image.key) {
    const auto k = static_cast<std::uint16_t>((*image.key)[0] / step);
    image.key = {k, k, k};
  }
  return true;
}

}  // namespace orveth::pngopt
