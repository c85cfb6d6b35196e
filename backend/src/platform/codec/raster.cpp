/*
 * Converts decoded rasters in any of the ten layouts to 8-bit RGB or RGBA, either the whole image
 * or one row at a time. channel_count and bytes_per_sample give each layout's shape, and the row
 * stride follows from them. convert_run picks a sample reader by sample width, then convert_pixels
 * walks the packed pixels, copying luma into R, G and B and adding or flattening alpha.
 * Whole-image conversions fill a new buffer unless the layout already matches, while row
 * conversions write into memory the caller provides.
 */
#include "platform/codec/raster.h"

#include <cstring>

namespace orveth::codec {

std::size_t channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8:
    case PixelLayout::L16:
      return 1;
    case PixelLayout::La8:
    case PixelLayout::La16:
      return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgb32F:
      return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32F:
      return 4;
  }
  return 4;
}

std::size_t bytes_per_sample(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8:
    case PixelLayout::La8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8:
      return 1;
    case PixelLayout::L16:
    case PixelLayout::La16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16:
      return 2;
    case PixelLayout::Rgb32F:
    case PixelLayout::Rgba32F:
      return 4;
  }
  return 1;
}

// Only the La and Rgba layouts have two or four channels, so the channel count alone decides
// whether a layout has alpha.
bool has_alpha(PixelLayout layout) {
  const std::size_t channels = channel_count(layout);
  return channels == 2 || channels == 4;
}

namespace {

struct Sample8 {
  static std::uint8_t read(const std::uint8_t* p) { return *p; }
};

struct Sample16 {
  static std::uint8_t read(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    // Rounds 0..65535 to the nearest of 0..255: 32768 gives (8355840 + 32767) / 65535 = 128, and
    // 65535 gives exactly 255; the product fits in 32 bits.
    return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
  }
};

struct SampleFloat {
  static std::uint8_t read(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    if (!(v > 0.0f)) return 0;  // also NaN
    // Out-of-range values clamp, and in-range ones round, so 0.5 gives 127.5 + 0.5, truncated to
    // 128.
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
  }
};

// A colour sample over white at coverage `alpha`, as image editors flatten:
// c * a + 255 * (1 - a), rounded, in the stored (gamma-coded) values.
std::uint8_t over_white(std::uint8_t c, std::uint8_t alpha) {
  // Adding 127 rounds the division: c = 0 at alpha 128 gives (0 + 32385 + 127) / 255 = 127, alpha
  // 255 keeps c, and alpha 0 gives 255.
  return static_cast<std::uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Writes every pixel as `out_channels` 8-bit samples (3 or 4). Luma fans out
// to R, G and B; a missing alpha becomes 255; without room for it, alpha is
// flattened onto white.
template <class Sample>
void convert_pixels(PixelLayout layout, const std::uint8_t* p, std::size_t count,
                    std::uint8_t* out, std::size_t out_channels) {
  const std::size_t channels = channel_count(layout);
  const std::size_t sample_bytes = bytes_per_sample(layout);
  // One- or two-channel layouts are luma: R is read at offset 0, and G and B repeat it.
  const bool luma = channels <= 2;
  const bool alpha = has_alpha(layout);
  for (std::size_t i = 0; i < count; ++i, p += channels * sample_bytes, out += out_channels) {
    const std::uint8_t r = Sample::read(p);
    out[0] = r;
    out[1] = luma ? r : Sample::read(p + sample_bytes);
    out[2] = luma ? r : Sample::read(p + 2 * sample_bytes);
    // Alpha is the last sample of a pixel, so La8 reads it one sample in and Rgba8 three samples
    // in.
    const std::uint8_t a = alpha ? Sample::read(p + (channels - 1) * sample_bytes) : 255;
    if (out_channels == 4) {
      out[3] = a;
    } else if (a != 255) {
      for (std::size_t k = 0; k < 3; ++k) out[k] = over_white(out[k], a);
    }
  }
}

void convert_run(PixelLayout layout, const std::uint8_t* in, std::size_t count,
                 std::uint8_t* out, std::size_t out_channels) {
  // Four-byte samples occur only in the float layouts, so the default case reads floats.
  switch (bytes_per_sample(layout)) {
    case 1:
      convert_pixels<Sample8>(layout, in, count, out, out_channels);
      break;
    case 2:
      convert_pixels<Sample16>(layout, in, count, out, out_channels);
      break;
    default:
      convert_pixels<SampleFloat>(layout, in, count, out, out_channels);
      break;
  }
}

Raster convert(Raster in, PixelLayout target) {
  if (in.layout == target) return in;
  Raster out{in.width, in.height, target, {}};
  const std::size_t out_channels = channel_count(target);
  // Widening to size_t before multiplying keeps width * height from overflowing 32 bits.
  out.pixels.resize(std::size_t{in.width} * in.height * out_channels);
  convert_run(in.layout, in.pixels.data(), std::size_t{in.width} * in.height, out.pixels.data(),
              out_channels);
  return out;
}

}  // namespace

Raster to_rgb8(Raster raster) {
  return convert(std::move(raster), PixelLayout::Rgb8);
}

Raster to_rgba8(Raster raster) {
  return convert(std::move(raster), PixelLayout::Rgba8);
}

void to_rgb8_row(const Raster& raster, std::uint32_t y, std::uint8_t* out) {
  // Row y starts at stride * y in the packed buffer; y must be below height, and out must hold
  // width * 3 bytes.
  convert_run(raster.layout, raster.pixels.data() + raster.stride() * y, raster.width, out, 3);
}

void to_rgba8_row(const Raster& raster, std::uint32_t y, std::uint8_t* out) {
  convert_run(raster.layout, raster.pixels.data() + raster.stride() * y, raster.width, out, 4);
}

}  // namespace orveth::codec
