/*
 * Derives the per-pixel layout from an Image's colour type and depth, which the reductions use to
 * step through its unpacked sample buffer.
 */
#include "platform/pngopt/image.h"

namespace orveth::pngopt {

int channel_count(ColorType color) {
  switch (color) {
    case ColorType::Grey:
    case ColorType::Indexed:
      return 1;
    case ColorType::GreyAlpha:
      return 2;
    case ColorType::Rgb:
      return 3;
    case ColorType::Rgba:
      return 4;
  }
  // A value outside the enumerators falls through to four channels.
  return 4;
}

bool has_alpha_channel(ColorType color) {
  return color == ColorType::GreyAlpha || color == ColorType::Rgba;
}

std::size_t pixel_stride(const Image& image) {
  // A 16-bit sample takes two bytes and any other depth one, e.g. RGBA at 16 bits is 4 × 2 = 8
  // bytes.
  return static_cast<std::size_t>(channel_count(image.color)) * (image.depth == 16 ? 2 : 1);
}

std::size_t pixel_count(const Image& image) {
  // Widening before multiplying keeps a product such as 70000 × 70000 from wrapping in 32 bits.
  return static_cast<std::size_t>(image.width) * image.height;
}

}  // namespace orveth::pngopt
