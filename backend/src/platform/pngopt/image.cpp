#include "platform/pngopt/image.h"

namespace orveth::pngopt {

int channel_count(ColorType color) {
  switch (color) {
    case ColorType::grey:
    case ColorType::indexed:
      return 1;
    case ColorType::grey_alpha:
      return 2;
    case ColorType::rgb:
      return 3;
    case ColorType::rgba:
      return 4;
  }
  return 4;
}

bool has_alpha_channel(ColorType color) {
  return color == ColorType::grey_alpha || color == ColorType::rgba;
}

std::size_t pixel_stride(const Image& image) {
  return static_cast<std::size_t>(channel_count(image.color)) * (image.depth == 16 ? 2 : 1);
}

std::size_t pixel_count(const Image& image) {
  return static_cast<std::size_t>(image.width) * image.height;
}

}  // namespace orveth::pngopt
