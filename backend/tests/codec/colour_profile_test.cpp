#include "platform/codec/colour_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::read_bytes;

// Debian's icc-profiles-free: a grey profile with a linear tone curve, and
// Adobe RGB's primaries with its gamma of 563/256.
const std::string kGreyLinear = "/usr/share/color/icc/Gray.icc";
const std::string kAdobeRgb = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

double srgb_encode(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

template <class T>
T sample(const Raster& raster, std::size_t index) {
  T v;
  std::memcpy(&v, raster.pixels.data() + index * sizeof(T), sizeof v);
  return v;
}

template <class T>
void put(Raster& raster, std::size_t index, T v) {
  std::memcpy(raster.pixels.data() + index * sizeof(T), &v, sizeof v);
}

// A neutral ramp over the full range (alpha descending where there is one),
// transformed, must follow `expected` (nominal 0..1 in, 0..1 out) on its colour
// samples within `tolerance` of full scale, and keep its alpha.
struct Case {
  PixelLayout layout;
  std::string profile;
  std::function<double(double)> expected;
  double tolerance;
};

TEST(ToSrgb, NeutralRampsFollowTheProfileAtTheirOwnPrecision) {
  const auto linear_to_srgb = [](double v) { return srgb_encode(v); };
  const auto adobe_to_srgb = [](double v) { return srgb_encode(std::pow(v, 563.0 / 256)); };
  // 16-bit results within 1/16 of an 8-bit level: more than 8 bits survive.
  for (const Case& c : {Case{PixelLayout::L16, kGreyLinear, linear_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::La16, kGreyLinear, linear_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgb16, kAdobeRgb, adobe_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgba16, kAdobeRgb, adobe_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgb32F, kAdobeRgb, adobe_to_srgb, 1e-4},
                        Case{PixelLayout::L8, kGreyLinear, linear_to_srgb, 0.5 / 255},
                        Case{PixelLayout::Rgb8, kAdobeRgb, adobe_to_srgb, 1.0 / 255}}) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    const std::size_t channels = channel_count(c.layout);
    const std::size_t depth = bytes_per_sample(c.layout);
    const double full = depth == 1 ? 255 : depth == 2 ? 65535 : 1;
    const std::uint32_t width = depth == 1 ? 256 : 4096;
    Raster raster{width, 1, c.layout, {}};
    raster.pixels.resize(raster.stride());
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const bool alpha = has_alpha(c.layout) && ch == channels - 1;
        const double v = static_cast<double>(alpha ? width - 1 - x : x) / (width - 1);
        const std::size_t i = x * channels + ch;
        if (depth == 1) raster.pixels[i] = static_cast<std::uint8_t>(std::lround(v * full));
        if (depth == 2)
          put<std::uint16_t>(raster, i, static_cast<std::uint16_t>(std::lround(v * full)));
        if (depth == 4) put<float>(raster, i, static_cast<float>(v));
      }
    }
    const Raster before = raster;
    const Raster after = to_srgb(std::move(raster), read_bytes(c.profile));
    ASSERT_EQ(after.layout, c.layout);
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::size_t{width} * channels; ++i) {
      const auto read = [&](const Raster& r) {
        if (depth == 1) return r.pixels[i] / full;
        if (depth == 2) return sample<std::uint16_t>(r, i) / full;
        return static_cast<double>(sample<float>(r, i));
      };
      if (has_alpha(c.layout) && i % channels == channels - 1) {
        ASSERT_EQ(read(after), read(before)) << "alpha at " << i / channels;
        continue;
      }
      worst = std::max(worst, std::fabs(read(after) - c.expected(read(before))));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(ToSrgb, LeavesPixelsAloneWhenTheProfileDoesNotServe) {
  const std::vector<std::uint8_t> adobe = read_bytes(kAdobeRgb);
  std::vector<std::uint8_t> wiped = adobe;
  std::fill(wiped.begin() + 128, wiped.end(), 0);
  const std::vector<std::uint8_t> garbage(600, 0x5a);
  Raster rgb{16, 2, PixelLayout::Rgb8, {}};
  rgb.pixels.resize(rgb.stride() * 2);
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i)
    rgb.pixels[i] = static_cast<std::uint8_t>(i * 5);
  Raster grey{16, 2, PixelLayout::L8,
              PixelBuffer(rgb.pixels.begin(), rgb.pixels.begin() + 32)};
  struct Unused {
    const Raster& raster;
    std::vector<std::uint8_t> profile;
  };
  for (const Unused& c :
       {Unused{rgb, {}}, Unused{rgb, wiped}, Unused{rgb, garbage},
        Unused{rgb, {adobe.begin(), adobe.begin() + 200}}, Unused{rgb, read_bytes(kGreyLinear)},
        Unused{grey, adobe}, Unused{rgb, read_bytes("/usr/share/color/icc/sRGB.icc")}}) {
    const Raster after = to_srgb(c.raster, c.profile);
    EXPECT_EQ(after.layout, c.raster.layout);
    EXPECT_EQ(after.pixels, c.raster.pixels) << c.profile.size();
  }
}

}  // namespace
}  // namespace orveth::codec
