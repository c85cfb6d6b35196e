/*
 * Turns an image with an alpha channel into one without it plus a colour key, when nothing is
 * lost. Every pixel must be either opaque or fully transparent, and all transparent pixels must
 * share one colour that no opaque pixel has. On success the pixels are packed in place and the
 * colour type drops its alpha.
 */
#include "platform/pngopt/reductions.h"

#include <array>

#include "lib/byte_order.h"

namespace orveth::pngopt {
namespace {

using Colour = std::array<std::uint16_t, 3>;

// Reads pixel `p`'s colour samples and alpha as numbers.
struct PixelReader {
  const Image& image;
  std::size_t sample;
  std::size_t colours;
  std::size_t stride;

  std::uint16_t at(std::size_t offset) const {
    // 16-bit samples are stored big-endian, two bytes each.
    return sample == 2 ? static_cast<std::uint16_t>(read_be16(&image.data[offset]))
                       : image.data[offset];
  }
  Colour colour(std::size_t p) const {
    Colour c{};
    for (std::size_t i = 0; i < colours; ++i) c[i] = at(p * stride + i * sample);
    return c;
  }
  std::uint16_t alpha(std::size_t p) const { return at(p * stride + colours * sample); }
};

}  // namespace

bool alpha_to_key(Image& image) {
  if (!has_alpha_channel(image.color)) return false;
  const std::size_t sample = image.depth == 16 ? 2 : 1;
  const std::size_t colours = image.color == ColorType::Rgba ? 3 : 1;
  const PixelReader px{image, sample, colours, pixel_stride(image)};
  const std::uint16_t opaque = image.depth == 16 ? 0xffff : 0xff;
  const std::size_t n = pixel_count(image);

  std::optional<Colour> key;
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint16_t a = px.alpha(p);
    if (a == opaque) continue;
    if (a != 0) return false;
    const Colour c = px.colour(p);
    if (key && *key != c) return false;
    key = c;
  }
  // With no transparent pixel there is nothing for a key to mark.
  if (!key) return false;
  for (std::size_t p = 0; p < n; ++p) {
    // An opaque pixel of the key colour would turn transparent once the key is applied.
    if (px.alpha(p) == opaque && px.colour(p) == *key) return false;
  }

  image.color = colours == 3 ? ColorType::Rgb : ColorType::Grey;
  // A grey key repeats its one value in all three slots.
  image.key = colours == 3 ? *key : Colour{(*key)[0], (*key)[0], (*key)[0]};
  // Pixel p moves down from p × stride to p × kept, its colour samples kept.
  const std::size_t kept = colours * sample;
  auto& data = image.data;
  for (std::size_t p = 0; p < n; ++p) {
    // Copying forward in place works because the destination p × kept never passes the source p ×
    // stride; e.g. 8-bit RGBA with a stride of 4 moves pixel 2 from byte 8 to byte 6.
    for (std::size_t b = 0; b < kept; ++b) data[p * kept + b] = data[p * px.stride + b];
  }
  data.resize(n * kept);
  return true;
}

}  // namespace orveth::pngopt
