// Every kind of PNG goes through every preset and comes back with the same
// pixels, as libpng and pngcheck see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

#include "platform/pngopt/image.h"
#include "platform/pngopt/pngopt.h"
#include "png_fixtures.h"

namespace orveth::pngopt {
namespace {

using testing::Fixture;
using testing::patterned;

struct Case {
  std::string name;
  Fixture fixture;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

Fixture with(Fixture f, auto&& change) {
  change(f);
  return f;
}

// A 64x64 RGB image using exactly `colours` colours in a noisy order, with
// the noise in two channels so that a palette pays for its PLTE.
Fixture rgb_with_colours(std::uint32_t colours) {
  Fixture f = patterned(64, 64, 2, 8);
  std::uint32_t state = 7;
  for (std::uint32_t p = 0; p < 64 * 64; ++p) {
    state = state * 1103515245u + 12345u;
    const std::uint32_t c = p < colours ? p : (state >> 16) % colours;
    f.samples[3 * p] = static_cast<std::uint16_t>(c & 0xff);
    f.samples[3 * p + 1] = static_cast<std::uint16_t>(c >> 8);
    f.samples[3 * p + 2] = static_cast<std::uint16_t>(c * 37 % 256);
  }
  return f;
}

// A 32x32 palette image using all 256 entries of a hue wheel, each index four
// times in a row-major ramp: as RGB it is far smaller than with its 780-byte
// PLTE, which a ranking on the compressed stream alone does not see.
Fixture all_256_colours_smaller_without_palette() {
  Fixture f;
  f.width = f.height = 32;
  f.color_type = 3;
  for (std::uint32_t p = 0; p < 32 * 32; ++p) f.samples.push_back(p % 256);
  for (int i = 0; i < 256; ++i) {
    const int rise = i * 6 % 256;
    const int fall = 255 - rise;
    switch (i * 6 / 256) {
      case 0:
        f.palette.push_back({255, static_cast<std::uint8_t>(rise), 0});
        break;
      case 1:
        f.palette.push_back({static_cast<std::uint8_t>(fall), 255, 0});
        break;
      case 2:
        f.palette.push_back({0, 255, static_cast<std::uint8_t>(rise)});
        break;
      case 3:
        f.palette.push_back({0, static_cast<std::uint8_t>(fall), 255});
        break;
      case 4:
        f.palette.push_back({static_cast<std::uint8_t>(rise), 0, 255});
        break;
      default:
        f.palette.push_back({255, 0, static_cast<std::uint8_t>(fall)});
        break;
    }
  }
  return f;
}

// A 32x32 grey image on the 4-bit scale (15 of its 16 levels, lightly
// dithered) handed over as 8-bit RGBA, as the image pipeline does: the 4-bit
// grey form beats any palette of it once the PLTE is counted.
Fixture grey4_smaller_without_palette() {
  Fixture f = patterned(32, 32, 6, 8);
  std::uint32_t state = 12347;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      state = state * 1103515245u + 12345u;
      std::uint32_t level = (x * y / 7 + ((state >> 16) & 1)) % 15;
      if (level >= 5) ++level;  // level 5 is never used
      const std::size_t at = 4 * (y * 32 + x);
      f.samples[at] = f.samples[at + 1] = f.samples[at + 2] =
          static_cast<std::uint16_t>(level * 17);
      f.samples[at + 3] = 255;
    }
  }
  return f;
}

// Small icons as people draw them: a flat disc with an anti-aliased edge on a
// transparent ground, and a few-colour glyph.
Fixture disc_icon(std::uint32_t size) {
  Fixture f = patterned(size, size, 6, 8);
  const double centre = (size - 1) / 2.0;
  const double radius = size * 0.4;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
      const std::size_t at = 4 * (y * size + x);
      f.samples[at] = 30;
      f.samples[at + 1] = static_cast<std::uint16_t>(120 + x * 4);
      f.samples[at + 2] = 200;
      f.samples[at + 3] = static_cast<std::uint16_t>(std::lround(cover * 255));
    }
  }
  return f;
}

Fixture glyph_icon() {
  Fixture f = patterned(24, 24, 2, 8);
  for (std::uint32_t y = 0; y < 24; ++y) {
    for (std::uint32_t x = 0; x < 24; ++x) {
      const bool stroke = (x >= 5 && x <= 7) || (y >= 10 && y <= 12 && x < 18) || x == y;
      const bool border = x == 0 || y == 0 || x == 23 || y == 23;
      const std::uint16_t v[3] = {static_cast<std::uint16_t>(border   ? 90
                                                             : stroke ? 20
                                                                      : 250),
                                  static_cast<std::uint16_t>(border   ? 90
                                                             : stroke ? 60
                                                                      : 250),
                                  static_cast<std::uint16_t>(border   ? 90
                                                             : stroke ? 160
                                                                      : 245)};
      std::copy(v, v + 3, &f.samples[3 * (y * 24 + x)]);
    }
  }
  return f;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int depth : {1, 2, 4, 8, 16}) {
    all.push_back({"grey" + std::to_string(depth), patterned(23, 17, 0, depth)});
  }
  for (int depth : {1, 2, 4, 8}) {
    all.push_back({"palette" + std::to_string(depth), patterned(21, 13, 3, depth)});
    all.push_back({"palette" + std::to_string(depth) + "_trns",
                   with(patterned(21, 13, 3, depth), [](Fixture& f) {
                     for (std::size_t i = 0; i < f.palette.size(); i += 2) {
                       f.palette_alpha.push_back(static_cast<std::uint8_t>(i * 97 % 256));
                       f.palette_alpha.push_back(255);
                     }
                   })});
  }
  for (int depth : {8, 16}) {
    const std::string d = std::to_string(depth);
    all.push_back({"rgb" + d, patterned(19, 14, 2, depth)});
    all.push_back({"grey_alpha" + d, patterned(19, 14, 4, depth)});
    all.push_back({"rgba" + d, patterned(19, 14, 6, depth)});
  }
  all.push_back({"grey8_key", with(patterned(19, 14, 0, 8, 16), [](Fixture& f) {
                   f.key = std::array<std::uint16_t, 3>{f.samples[5], 0, 0};
                 })});
  all.push_back({"rgb8_key", with(patterned(19, 14, 2, 8, 8), [](Fixture& f) {
                   f.key = std::array<std::uint16_t, 3>{f.samples[0], f.samples[1], f.samples[2]};
                 })});
  all.push_back({"rgb16_key", with(patterned(19, 14, 2, 16, 4), [](Fixture& f) {
                   f.key = std::array<std::uint16_t, 3>{f.samples[0], f.samples[1], f.samples[2]};
                 })});
  all.push_back({"rgba16_reducible", with(patterned(19, 14, 6, 16), [](Fixture& f) {
                   for (auto& s : f.samples) s = static_cast<std::uint16_t>((s >> 8) * 257);
                 })});
  all.push_back(
      {"rgba8_interlaced", with(patterned(19, 14, 6, 8), [](Fixture& f) { f.interlaced = true; })});
  all.push_back({"palette2_interlaced",
                 with(patterned(19, 14, 3, 2), [](Fixture& f) { f.interlaced = true; })});
  all.push_back({"grey16_interlaced",
                 with(patterned(19, 14, 0, 16), [](Fixture& f) { f.interlaced = true; })});
  all.push_back({"one_pixel", patterned(1, 1, 6, 8)});
  all.push_back({"one_row", patterned(37, 1, 2, 8)});
  all.push_back({"one_column", patterned(1, 29, 6, 8)});
  all.push_back({"fully_transparent", with(patterned(16, 16, 6, 8), [](Fixture& f) {
                   for (std::size_t i = 3; i < f.samples.size(); i += 4) f.samples[i] = 0;
                 })});
  all.push_back({"single_colour", with(patterned(16, 16, 2, 8), [](Fixture& f) {
                   for (auto& s : f.samples) s = 200;
                 })});
  all.push_back({"with_text_chunk",
                 with(patterned(16, 16, 2, 8), [](Fixture& f) { f.with_text_chunk = true; })});
  all.push_back({"colours256", rgb_with_colours(256)});
  all.push_back({"colours257", rgb_with_colours(257)});
  all.push_back(
      {"all_256_colours_smaller_without_palette", all_256_colours_smaller_without_palette()});
  all.push_back({"grey4_smaller_without_palette", grey4_smaller_without_palette()});
  all.push_back({"disc_icon16", disc_icon(16)});
  all.push_back({"disc_icon32", disc_icon(32)});
  all.push_back({"glyph_icon24", glyph_icon()});
  return all;
}

class Lossless : public ::testing::TestWithParam<Case> {};

// Also: a higher preset never writes more bytes than a lower one.
TEST_P(Lossless, EveryPresetKeepsThePixelsWritesOnlyCriticalChunksAndNeverGrows) {
  const auto input = testing::encode_with_libpng(GetParam().fixture);
  ASSERT_FALSE(input.empty());
  const auto expected = testing::decode_with_libpng(input);
  ASSERT_TRUE(expected);

  std::size_t below = input.size();
  for (int preset = kMinPreset; preset <= kMaxPreset; ++preset) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    const auto out = optimize(input, preset);
    ASSERT_TRUE(out) << out.error();
    EXPECT_LE(out->size(), below) << "larger than at the preset below";
    below = out->size();
    const auto decoded = testing::decode_with_libpng(*out);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->warnings, 0);
    EXPECT_FALSE(decoded->interlaced);
    EXPECT_EQ(decoded->width, expected->width);
    EXPECT_EQ(decoded->height, expected->height);
    EXPECT_EQ(decoded->rgba16, expected->rgba16);

    const auto types = testing::chunk_types(*out);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    const std::set<std::string> allowed = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    for (const auto& t : types) EXPECT_TRUE(allowed.contains(t)) << t;
    if (preset == kMinPreset || preset == kMaxPreset) {
      EXPECT_TRUE(testing::pngcheck_accepts(*out, GetParam().name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Lossless, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Lossless, AtMost256ColoursBecomeAPaletteAnd257DoNot) {
  for (const auto& [colours, indexed] : {std::pair{256u, true}, std::pair{257u, false}}) {
    const auto out = optimize(testing::encode_with_libpng(rgb_with_colours(colours)), 3);
    ASSERT_TRUE(out);
    const auto decoded = testing::decode_with_libpng(*out);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->color_type == 3, indexed) << colours << " colours";
  }
}

// Large enough (over 2 MiB filtered) that the ranking sees only slices of it
// and the winner is filtered whole afterwards.
TEST(Lossless, ImageRankedOnSlicesKeepsItsPixels) {
  const auto input = testing::encode_with_libpng(patterned(1024, 720, 2, 8));
  const auto expected = testing::decode_with_libpng(input);
  ASSERT_TRUE(expected);
  const auto out = optimize(input, 1);
  ASSERT_TRUE(out) << out.error();
  const auto decoded = testing::decode_with_libpng(*out);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->warnings, 0);
  EXPECT_EQ(decoded->rgba16, expected->rgba16);
}

TEST(Lossless, RgbaPixelsComeBackExactly) {
  const Fixture f = patterned(31, 9, 6, 8);
  PixelBuffer rgba(f.samples.begin(), f.samples.end());
  const auto out = optimize_rgba8(31, 9, rgba, 1);
  ASSERT_TRUE(out) << out.error();
  const auto decoded = testing::decode_with_libpng(*out);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->rgba16.size(), rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    ASSERT_EQ(decoded->rgba16[i], rgba[i] * 257) << "sample " << i;
  }
}

// An image whose copies would not fit beside it (an allowance of its own
// pixels alone) is reduced in place and compressed in bands: its pixels come
// back all the same, at nearly the size the unbounded optimizer writes.
TEST(Lossless, AnImageBeyondItsAllowanceKeepsItsPixels) {
  constexpr std::uint32_t kWidth = 1024, kHeight = 720;  // over 2 MiB filtered as RGB
  struct Tight {
    std::string name;
    int color_type;  // of the optimized file
    Rgba (*pixel)(std::uint32_t x, std::uint32_t y);
  };
  const std::vector<Tight> cases = {
      {"opaque, many colours", 2,
       [](std::uint32_t x, std::uint32_t y) {
         return Rgba{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x ^ y),
                     static_cast<std::uint8_t>(x * y >> 4), 255};
       }},
      {"200 colours, some translucent", 3,
       [](std::uint32_t x, std::uint32_t y) {
         const std::uint32_t i = (x / 16 + y / 16) % 200;
         return Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                     static_cast<std::uint8_t>(255 - i),
                     static_cast<std::uint8_t>(i % 50 ? 255 : 128)};
       }},
  };
  for (const Tight& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer rgba;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const Rgba px = c.pixel(x, y);
        rgba.insert(rgba.end(), px.begin(), px.end());
      }
    }
    for (int preset : {1, 3}) {
      SCOPED_TRACE(preset);
      const auto roomy = optimize_rgba8(kWidth, kHeight, rgba, preset);
      const auto tight = optimize_rgba8(kWidth, kHeight, rgba, preset, nullptr, rgba.size());
      ASSERT_TRUE(roomy) << roomy.error();
      ASSERT_TRUE(tight) << tight.error();
      const auto decoded = testing::decode_with_libpng(*tight);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->warnings, 0);
      EXPECT_EQ(decoded->color_type, c.color_type);
      ASSERT_EQ(decoded->rgba16.size(), rgba.size());
      for (std::size_t i = 0; i < rgba.size(); ++i) {
        ASSERT_EQ(decoded->rgba16[i], rgba[i] * 257) << "sample " << i;
      }
      EXPECT_LE(tight->size(), roomy->size() + roomy->size() / 50);
    }
  }
}

}  // namespace
}  // namespace orveth::pngopt
