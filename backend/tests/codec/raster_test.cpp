/*
 * Checks that every pixel layout converts to 8-bit RGB and RGBA with the expected scaling,
 * rounding, alpha flattening and float clamping. It also checks that converting a raster already
 * in the target layout hands back the same buffer. Each case builds a one-pixel raster from typed
 * samples and compares both conversions byte for byte.
 */
#include "platform/codec/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace orveth::codec {
namespace {

template <class T>
Raster one_pixel(PixelLayout layout, std::initializer_list<T> samples) {
  // The width and height are always 1, so the caller must pass exactly one pixel's channels for
  // the layout. The buffer holds count times sizeof(T) bytes, for example 12 bytes for three
  // floats.
  Raster r{1, 1, layout, PixelBuffer(samples.size() * sizeof(T))};
  // Copies the samples in native byte order, which is how the 16-bit and float layouts are read
  // back.
  std::memcpy(r.pixels.data(), std::data(samples), r.pixels.size());
  return r;
}

using B = PixelBuffer;

TEST(Raster, ConvertsEveryLayoutToRgb8AndRgba8) {
  struct Case {
    const char* name;
    Raster in;
    B rgb, rgba;
  };
  const Case cases[] = {
      {"L8", one_pixel<std::uint8_t>(PixelLayout::L8, {77}), {77, 77, 77}, {77, 77, 77, 255}},
      // RGB flattens alpha onto white: 77 * 9/255 + 255 * 246/255 = 248.7.
      {"La8", one_pixel<std::uint8_t>(PixelLayout::La8, {77, 9}), {249, 249, 249}, {77, 77, 77, 9}},
      {"Rgb8", one_pixel<std::uint8_t>(PixelLayout::Rgb8, {1, 2, 3}), {1, 2, 3}, {1, 2, 3, 255}},
      // A transparent pixel is white whatever colour it stores; an opaque one keeps it.
      {"Rgba8", one_pixel<std::uint8_t>(PixelLayout::Rgba8, {200, 0, 0, 0}), {255, 255, 255},
       {200, 0, 0, 0}},
      {"Rgba8 opaque", one_pixel<std::uint8_t>(PixelLayout::Rgba8, {1, 2, 3, 255}), {1, 2, 3},
       {1, 2, 3, 255}},
      // (v * 255 + 32767) / 65535: 128 -> 0 (0.498), 129 -> 1 (0.502), 32896 -> 128, 65535 -> 255.
      {"L16", one_pixel<std::uint16_t>(PixelLayout::L16, {129}), {1, 1, 1}, {1, 1, 1, 255}},
      {"La16",
       one_pixel<std::uint16_t>(PixelLayout::La16, {128, 65535}),
       {0, 0, 0},
       {0, 0, 0, 255}},
      {"Rgb16",
       one_pixel<std::uint16_t>(PixelLayout::Rgb16, {32896, 65535, 65278}),
       {128, 255, 254},
       {128, 255, 254, 255}},
      {"Rgba16",
       one_pixel<std::uint16_t>(PixelLayout::Rgba16, {257, 514, 0, 32767}),
       {128, 129, 128},
       {1, 2, 0, 127}},
      // Floats clamp to 0..1 and round: 0.5 -> 128 (127.5), 0.498 -> 127, NaN -> 0.
      {"Rgb32F",
       one_pixel<float>(PixelLayout::Rgb32F, {0.5f, -2.0f, 7.0f}),
       {128, 0, 255},
       {128, 0, 255, 255}},
      {"Rgba32F",
       one_pixel<float>(PixelLayout::Rgba32F, {0.498f, NAN, 1.0f, 0.25f}),
       {223, 191, 255},
       {127, 0, 255, 64}},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the case name, since every case shares the same expectations.
    SCOPED_TRACE(c.name);
    const Raster rgb = to_rgb8(c.in);
    EXPECT_EQ(rgb.layout, PixelLayout::Rgb8);
    EXPECT_EQ(rgb.pixels, c.rgb);
    const Raster rgba = to_rgba8(c.in);
    EXPECT_EQ(rgba.layout, PixelLayout::Rgba8);
    EXPECT_EQ(rgba.pixels, c.rgba);
  }
}

TEST(Raster, TargetLayoutComesBackWithoutACopy) {
  Raster rgba{300, 200, PixelLayout::Rgba8, PixelBuffer(300 * 200 * 4, 7)};
  const std::uint8_t* data = rgba.pixels.data();
  // Moving in an Rgba8 raster lets the conversion keep its storage, so the data pointer must be
  // unchanged.
  const Raster same = to_rgba8(std::move(rgba));
  EXPECT_EQ(same.pixels.data(), data);
  // The stride is width times 4 bytes: 300 * 4 = 1200.
  EXPECT_EQ(same.stride(), 1200u);
}

}  // namespace
}  // namespace orveth::codec
