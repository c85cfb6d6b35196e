#include "platform/codec/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::capture;
using test::TempDir;

Raster random_raster(std::uint32_t w, std::uint32_t h, PixelLayout layout, unsigned seed) {
  std::mt19937 rng(seed);
  Raster r{w, h, layout, PixelBuffer(std::size_t{w} * h * channel_count(layout))};
  for (auto& v : r.pixels) v = static_cast<std::uint8_t>(rng());
  return r;
}

double kernel(double x) {
  if (std::abs(x) >= 3.0) return 0.0;
  if (x == 0.0) return 1.0;
  const double p = std::numbers::pi * x;
  return std::sin(p) / p * std::sin(p / 3.0) / (p / 3.0);
}

// Normalised weights of every source sample for output sample i, straight
// from the definition (no window bookkeeping).
std::vector<double> weights(std::uint32_t in, std::uint32_t out, std::uint32_t i) {
  const double scale = double(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double center = (i + 0.5) * scale;
  std::vector<double> w(in);
  double sum = 0;
  for (std::uint32_t j = 0; j < in; ++j) sum += w[j] = kernel((j + 0.5 - center) / stretch);
  for (double& v : w) v /= sum;
  return w;
}

// Double-precision reference, alpha premultiplied.
Raster reference(const Raster& in, std::uint32_t w, std::uint32_t h) {
  const std::size_t c = channel_count(in.layout);
  const bool alpha = c == 4;
  Raster out{w, h, in.layout, PixelBuffer(std::size_t{w} * h * c)};
  auto clamp_round = [](double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto wy = weights(in.height, h, y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto wx = weights(in.width, w, x);
      double acc[4] = {};
      for (std::uint32_t sy = 0; sy < in.height; ++sy) {
        for (std::uint32_t sx = 0; sx < in.width; ++sx) {
          const std::uint8_t* p = &in.pixels[(std::size_t{sy} * in.width + sx) * c];
          const double k = wx[sx] * wy[sy];
          const double a = alpha ? p[3] / 255.0 : 1.0;
          for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] += k * p[ch] * a;
          if (alpha) acc[3] += k * p[3];
        }
      }
      std::uint8_t* o = &out.pixels[(std::size_t{y} * w + x) * c];
      const std::uint8_t a8 = alpha ? clamp_round(acc[3]) : 255;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        o[ch] = !alpha ? clamp_round(acc[ch]) : a8 == 0 ? 0 : clamp_round(acc[ch] * 255.0 / acc[3]);
      }
      if (alpha) o[3] = a8;
    }
  }
  return out;
}

int max_difference(const Raster& a, const Raster& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
    worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  }
  return worst;
}

struct Size {
  std::uint32_t in_w, in_h, out_w, out_h;
};
// The last three: rows wider than 64 pixels, filtered in several steps with
// a partial last one, a 13x reduction, whose long windows add up the most
// rounding, and a 300x one, whose windows of some 1800 weights step the
// kernel's sines the furthest from where they were computed.
const Size kSizes[] = {
    {17, 13, 5, 4},   {17, 13, 40, 29}, {9, 7, 9, 20},    {31, 1, 12, 1},
    {1, 31, 1, 12},   {13, 11, 3, 30},  {64, 48, 7, 5},   {6, 6, 70, 3},
    {40, 40, 39, 41}, {150, 20, 61, 9}, {301, 40, 23, 3}, {1500, 3, 5, 1},
};

TEST(Lanczos3, MatchesADoublePrecisionReferenceWithinOneLevel) {
  unsigned seed = 1;
  for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
    for (const Size& s : kSizes) {
      SCOPED_TRACE(std::to_string(s.in_w) + "x" + std::to_string(s.in_h) + " -> " +
                   std::to_string(s.out_w) + "x" + std::to_string(s.out_h) +
                   (layout == PixelLayout::Rgba8 ? " RGBA" : " RGB"));
      const Raster in = random_raster(s.in_w, s.in_h, layout, seed++);
      const Raster ours = resize_lanczos3(in, s.out_w, s.out_h);
      EXPECT_EQ(ours.width, s.out_w);
      EXPECT_EQ(ours.height, s.out_h);
      EXPECT_EQ(ours.layout, layout);
      EXPECT_LE(max_difference(ours, reference(in, s.out_w, s.out_h)), 1);
    }
  }
}

TEST(Lanczos3, MatchesPillowOnRgbWithinOneLevel) {
  // Smooth content: Pillow rounds and clamps its intermediate rows to 8 bits,
  // which departs by many levels from the exact result next to hard edges.
  TempDir dir;
  Raster in{48, 36, PixelLayout::Rgb8, PixelBuffer(48 * 36 * 3)};
  for (std::uint32_t y = 0; y < in.height; ++y) {
    for (std::uint32_t x = 0; x < in.width; ++x) {
      std::uint8_t* p = &in.pixels[(std::size_t{y} * in.width + x) * 3];
      p[0] = static_cast<std::uint8_t>(128 + 120 * std::sin(x * 0.3));
      p[1] = static_cast<std::uint8_t>(y * 7);
      p[2] = static_cast<std::uint8_t>(120 + 90 * std::cos(y * 0.25 + x * 0.1));
    }
  }
  std::string ppm = "P6 48 36 255\n";
  ppm.append(in.pixels.begin(), in.pixels.end());
  test::write_file(dir / "in.ppm", ppm);
  for (const Size& s : {Size{48, 36, 13, 10}, Size{48, 36, 100, 77}, Size{48, 36, 30, 36}}) {
    const std::string script =
        "from PIL import Image; import sys; "
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).resize((" +
        std::to_string(s.out_w) + "," + std::to_string(s.out_h) + "), Image.LANCZOS).tobytes())";
    const test::CommandOutput resized =
        capture("/usr/bin/python3 -c '" + script + "' " + (dir / "in.ppm").string());
    ASSERT_EQ(resized.status, 0);
    const std::string& pillow = resized.out;
    const Raster ours = resize_lanczos3(in, s.out_w, s.out_h);
    const Raster theirs{s.out_w, s.out_h, PixelLayout::Rgb8, {pillow.begin(), pillow.end()}};
    EXPECT_LE(max_difference(ours, theirs), 1) << s.out_w << "x" << s.out_h;
  }
}

TEST(Lanczos3, HiddenColourDoesNotBleedIntoAHardEdgedSprite) {
  // An opaque red square on fully transparent green, shrunk and enlarged.
  Raster sprite{30, 30, PixelLayout::Rgba8, PixelBuffer(30 * 30 * 4, 0)};
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      std::uint8_t* p = &sprite.pixels[(y * 30 + x) * 4];
      const bool inside = x >= 9 && x < 21 && y >= 9 && y < 21;
      p[0] = inside ? 255 : 0;
      p[1] = inside ? 0 : 255;
      p[3] = inside ? 255 : 0;
    }
  }
  for (std::uint32_t size : {10u, 77u}) {
    const Raster out = resize_lanczos3(sprite, size, size);
    int visible = 0;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      if (out.pixels[i + 3] == 0) continue;
      ++visible;
      EXPECT_EQ(out.pixels[i + 1], 0) << "green leaked at pixel " << i / 4;
      EXPECT_EQ(out.pixels[i], 255);
    }
    EXPECT_GT(visible, 0);
  }
}

// Samples of any layout: bytes at random, floats at random in -0.25 .. 1.25
// (some clamped each way) with a NaN now and then.
Raster random_in_layout(std::uint32_t w, std::uint32_t h, PixelLayout layout, unsigned seed) {
  std::mt19937 rng(seed);
  Raster r{w, h, layout,
           PixelBuffer(std::size_t{w} * h * channel_count(layout) * bytes_per_sample(layout))};
  if (bytes_per_sample(layout) == 4) {
    std::uniform_real_distribution<float> sample(-0.25f, 1.25f);
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
      const float v = rng() % 97 == 0 ? std::nanf("") : sample(rng);
      std::memcpy(&r.pixels[i], &v, 4);
    }
  } else {
    for (auto& v : r.pixels) v = static_cast<std::uint8_t>(rng());
  }
  return r;
}

// Reading a source in its decoded layout, converting rows as the filter
// reaches them, gives the very bytes of converting the whole source first:
// every layout, to RGB and to RGBA, shrunk (windows longer than the rows a
// worker keeps between output rows), enlarged, and with rows wider than one
// step of the vertical pass.
TEST(Lanczos3, ReadsEveryLayoutAsConvertingItFirstWould) {
  const PixelLayout layouts[] = {PixelLayout::L8,     PixelLayout::La8,    PixelLayout::Rgb8,
                                 PixelLayout::Rgba8,  PixelLayout::L16,    PixelLayout::La16,
                                 PixelLayout::Rgb16,  PixelLayout::Rgba16, PixelLayout::Rgb32F,
                                 PixelLayout::Rgba32F};
  const Size sizes[] = {{301, 240, 23, 17}, {17, 13, 40, 29}, {150, 90, 61, 200}, {9, 7, 9, 20}};
  unsigned seed = 7;
  for (PixelLayout layout : layouts) {
    for (const Size& s : sizes) {
      const Raster in = random_in_layout(s.in_w, s.in_h, layout, seed++);
      for (PixelLayout to : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + " to " +
                     (to == PixelLayout::Rgba8 ? "RGBA " : "RGB ") + std::to_string(s.in_w) + "x" +
                     std::to_string(s.in_h) + " -> " + std::to_string(s.out_w) + "x" +
                     std::to_string(s.out_h));
        const Raster converted_first = resize_lanczos3(
            to == PixelLayout::Rgba8 ? to_rgba8(in) : to_rgb8(in), s.out_w, s.out_h);
        const Raster ours = resize_lanczos3(in, s.out_w, s.out_h, to);
        EXPECT_EQ(ours.width, s.out_w);
        EXPECT_EQ(ours.height, s.out_h);
        EXPECT_EQ(ours.layout, to);
        EXPECT_TRUE(ours.pixels == converted_first.pixels);
      }
    }
  }
}

// The converted rows a worker keeps are counted: a grey source shrunk
// needs more than an RGB one by its window of RGB rows per worker.
TEST(Lanczos3, CountsTheConvertedRowsOfOtherLayouts) {
  const std::uint64_t direct =
      resize_bytes(20000, 20000, PixelLayout::Rgb8, 1920, 1920, PixelLayout::Rgb8);
  const std::uint64_t grey =
      resize_bytes(20000, 20000, PixelLayout::L8, 1920, 1920, PixelLayout::Rgb8);
  // 1920 x 1920 RGB and its filter tables, at least.
  EXPECT_GE(direct, 1920ull * 1920 * 3);
  // A window of a 10.4x reduction is over 60 rows of 60000 bytes.
  EXPECT_GE(grey - direct, 60ull * 60000);
  EXPECT_EQ(resize_bytes(1, 1, PixelLayout::Rgb8, UINT32_MAX, UINT32_MAX, PixelLayout::Rgba8),
            UINT64_MAX);
}

TEST(Lanczos3, EqualSizeIsUntouchedAndZeroSizeIsEmpty) {
  Raster in = random_raster(7, 5, PixelLayout::Rgba8, 99);
  const PixelBuffer before = in.pixels;
  const std::uint8_t* data = in.pixels.data();
  const Raster same = resize_lanczos3(std::move(in), 7, 5);
  EXPECT_EQ(same.pixels.data(), data);
  EXPECT_EQ(same.pixels, before);

  for (auto [w, h] : {std::pair{0u, 5u}, std::pair{7u, 0u}, std::pair{0u, 0u}}) {
    const Raster empty = resize_lanczos3(random_raster(7, 5, PixelLayout::Rgb8, 3), w, h);
    EXPECT_EQ(empty.width, w);
    EXPECT_EQ(empty.height, h);
    EXPECT_TRUE(empty.pixels.empty());
  }
}

}  // namespace
}  // namespace orveth::codec
