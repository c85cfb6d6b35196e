// Raster: decoded pixels in one of the ten layouts decoders deliver, and the
// conversions encoders need.
//
// Rows are tightly packed (stride = width * channels * bytes per sample);
// 16-bit and float samples are stored in native byte order. A raster owns its
// pixels; conversions that do not change anything return the input moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "lib/pixel_buffer.h"

namespace orveth::codec {

using orveth::PixelBuffer;

enum class PixelLayout {
  L8,
  La8,
  Rgb8,
  Rgba8,  // 8-bit samples
  L16,
  La16,
  Rgb16,
  Rgba16,  // 16-bit samples
  Rgb32F,
  Rgba32F,  // float samples, nominal range 0..1
};


std::size_t channel_count(PixelLayout layout);
std::size_t bytes_per_sample(PixelLayout layout);
bool has_alpha(PixelLayout layout);

struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  PixelBuffer pixels;

  std::size_t bytes_per_pixel() const { return channel_count(layout) * bytes_per_sample(layout); }
  std::size_t stride() const { return std::size_t{width} * bytes_per_pixel(); }
};

// 8-bit RGB: alpha flattened onto white (a transparent pixel becomes white
// whatever colour it stores), luma copied into R, G and B,
// 16-bit samples scaled with rounding (v * 255 + 32767) / 65535, float samples
// clamped to 0..1 and scaled with rounding.
Raster to_rgb8(Raster raster);

// Row `y` of the raster as to_rgb8 gives it, into `out` (width * 3 bytes): for
// encoders that take rows, so that no converted copy of the whole image is made.
void to_rgb8_row(const Raster& raster, std::uint32_t y, std::uint8_t* out);

// 8-bit RGBA: alpha carried over (scaled like the colour samples), opaque
// layouts get alpha 255, luma copied into R, G and B.
Raster to_rgba8(Raster raster);

// Row `y` of the raster as to_rgba8 gives it, into `out` (width * 4 bytes).
void to_rgba8_row(const Raster& raster, std::uint32_t y, std::uint8_t* out);

}  // namespace orveth::codec
