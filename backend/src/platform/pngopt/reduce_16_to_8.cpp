/*
 * Narrows 16-bit samples to 8 bits when every sample's two bytes match, so scaling back restores
 * them; every check runs before any byte changes.
 */
#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {

bool reduce_16_to_8(Image& image) {
  if (image.depth != 16) return false;
  auto& data = image.data;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    if (data[i] != data[i + 1]) return false;
  }
  if (image.key) {
    for (std::uint16_t v : *image.key) {
      if ((v >> 8) != (v & 0xff)) return false;
    }
  }
  image.depth = 8;
  const std::size_t size = data.size() / 2;
  // Index i reads from 2i ≥ i, so compaction never overwrites unread bytes.
  for (std::size_t i = 0; i < size; ++i) data[i] = data[2 * i];
  data.resize(size);
  if (image.key) {
    for (std::uint16_t& v : *image.key) v &= 0xff;
  }
  return true;
}

}  // namespace orveth::pngopt
