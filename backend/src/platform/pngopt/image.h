// The optimizer's working image: what every reduction takes and returns.
//
// Samples are unpacked: one byte per sample at depths 1, 2, 4 and 8 (the value
// itself, not yet packed into bytes), two bytes big-endian at depth 16, so a
// reduction reads and writes whole samples without bit twiddling. Indexed
// images keep one byte per pixel (the palette index) and their palette as RGBA
// entries. Grey and RGB images may carry one fully transparent key colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/pixel_buffer.h"

namespace orveth::pngopt {

enum class ColorType : std::uint8_t { Grey = 0, Rgb = 2, Indexed = 3, GreyAlpha = 4, Rgba = 6 };

using Rgba = std::array<std::uint8_t, 4>;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColorType color = ColorType::Rgba;
  std::uint8_t depth = 8;  // 1, 2, 4, 8 or 16
  PixelBuffer data;
  std::vector<Rgba> palette;  // indexed images only
  // The tRNS colour of a grey or RGB image, in sample units of `depth`
  // (grey uses the first value only).
  std::optional<std::array<std::uint16_t, 3>> key;
};

int channel_count(ColorType color);
bool has_alpha_channel(ColorType color);

// Bytes one pixel occupies in Image::data.
std::size_t pixel_stride(const Image& image);

// Number of pixels (width × height).
std::size_t pixel_count(const Image& image);

}  // namespace orveth::pngopt
