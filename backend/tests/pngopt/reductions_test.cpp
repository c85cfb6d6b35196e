// Each reduction, on a fixture named for what it should become. The reduced
// candidates are written out and read back by libpng to prove the pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "lib/raster_limit.h"
#include "platform/pngopt/decode.h"
#include "platform/pngopt/deflate.h"
#include "platform/pngopt/filters.h"
#include "platform/pngopt/png_writer.h"
#include "platform/pngopt/reduction_order.h"
#include "platform/pngopt/reductions.h"
#include "png_fixtures.h"

namespace orveth::pngopt {
namespace {

using testing::Fixture;
using testing::patterned;

// The colour type and depth a candidate should have; `key` says whether a tRNS colour key should
// remain.
struct Expected {
  ColorType color;
  int depth;
  bool key = false;
};

// A `palette_entries` of 0 leaves the palette size unchecked.
struct Case {
  std::string name;
  Fixture fixture;
  Expected plain;                        // the most reduced non-indexed candidate
  std::optional<Expected> indexed = {};  // the indexed candidate, when there is one
  std::size_t palette_entries = 0;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Takes the fixture by value and returns it after `change`, so cases can tweak a generated fixture
// inline.
Fixture with(Fixture f, auto&& change) {
  change(f);
  return f;
}

// Noisy colours, far more than a palette holds.
Fixture many_colours(int color_type) {
  // `patterned` supplies only the shape. Every sample is then replaced by the top byte of a seeded
  // generator.
  Fixture f = patterned(40, 30, color_type, 8);
  std::uint32_t state = 99;
  for (auto& s : f.samples) {
    state = state * 1103515245u + 12345u;
    s = static_cast<std::uint16_t>(state >> 24);
  }
  // For RGBA, every fourth sample is alpha; setting it to 255 makes the whole image opaque.
  if (color_type == 6) {
    for (std::size_t i = 3; i < f.samples.size(); i += 4) f.samples[i] = 255;
  }
  return f;
}

// Grey samples that all lie on the scale of `depth` bits.
Fixture grey_on_scale(int depth) {
  // At depth 8 with 2^depth levels, the samples are multiples of 256 / 2^depth: for depth 4 that
  // is 0, 16, …, 240.
  Fixture f = patterned(16, 16, 0, 8, 1u << depth);
  // Shifts each sample back to its level and rescales onto 0–255: depth 4 gives step 17, so 240 →
  // 15 → 255. Every sample is then a 4-bit value widened to 8 bits.
  const int step = 255 / ((1 << depth) - 1);
  const int shift = 8 - depth;
  for (auto& s : f.samples) s = static_cast<std::uint16_t>((s >> shift) * step);
  return f;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"rgb16_should_be_grey8",
                 with(patterned(20, 10, 2, 16),
                      [](Fixture& f) {
                        // Every pixel gets equal R, G and B. Multiplying by 257 makes the high and
                        // low bytes equal, so 16 bits can drop to 8. Since 13 is odd, the 200
                        // pixels get 200 distinct greys, hence 200 palette entries.
                        for (std::size_t i = 0; i < f.samples.size(); i += 3) {
                          const std::uint16_t g =
                              static_cast<std::uint16_t>((i / 3 * 13 % 256) * 257);
                          f.samples[i] = f.samples[i + 1] = f.samples[i + 2] = g;
                        }
                      }),
                 {ColorType::Grey, 8},
                 Expected{ColorType::Indexed, 8},
                 200});
  // Plain 16-bit noise: no indexed candidate is expected.
  all.push_back(
      {"rgba16_noisy_should_stay_rgba16", patterned(20, 10, 6, 16), {ColorType::Rgba, 16}});
  all.push_back({"rgba8_opaque_should_be_rgb8", many_colours(6), {ColorType::Rgb, 8}});
  all.push_back({"grey_alpha8_opaque_should_be_grey8",
                 with(patterned(16, 16, 4, 8),
                      [](Fixture& f) {
                        // Sets each second sample, the alpha, to 255, so alpha can be dropped
                        // while the grey values remain.
                        for (std::size_t i = 1; i < f.samples.size(); i += 2) f.samples[i] = 255;
                      }),
                 {ColorType::Grey, 8},
                 Expected{ColorType::Indexed, 8},
                 0});
  all.push_back({"rgba8_one_transparent_colour_should_be_rgb8_with_key",
                 with(many_colours(6),
                      [](Fixture& f) {
                        // The first row (40 pixels) becomes the colour (1, 2, 3) with alpha 0, so
                        // a tRNS key can replace the alpha channel.
                        for (std::size_t p = 0; p < 40; ++p) {
                          f.samples[4 * p] = 1, f.samples[4 * p + 1] = 2, f.samples[4 * p + 2] = 3;
                          f.samples[4 * p + 3] = 0;
                        }
                      }),
                 {ColorType::Rgb, 8, true}});
  all.push_back({"rgba8_key_colour_also_opaque_should_stay_rgba8",
                 with(many_colours(6),
                      [](Fixture& f) {
                        // Pixel 40, the first of row two, has the same colour but is opaque, so a
                        // key would also hide it and alpha must stay.
                        for (std::size_t p = 0; p < 41; ++p) {
                          f.samples[4 * p] = 1, f.samples[4 * p + 1] = 2, f.samples[4 * p + 2] = 3;
                          f.samples[4 * p + 3] = p < 40 ? 0 : 255;
                        }
                      }),
                 {ColorType::Rgba, 8}});
  all.push_back({"grey8_on_the_4bit_scale_should_be_grey4",
                 grey_on_scale(4),
                 {ColorType::Grey, 4},
                 Expected{ColorType::Indexed, 4},
                 16});
  all.push_back({"grey8_black_and_white_should_be_grey1",
                 grey_on_scale(1),
                 {ColorType::Grey, 1},
                 Expected{ColorType::Indexed, 1},
                 2});
  all.push_back({"grey_alpha16_should_be_grey2_with_key",
                 with(patterned(16, 16, 4, 16),
                      [](Fixture& f) {
                        // The greys 0x5555, 0xaaaa and 0xffff are the 2-bit levels 1, 2 and 3
                        // widened to 16 bits. Every 7th pixel (sample index divisible by 14) is
                        // transparent 0x5555, a grey no opaque pixel uses, so it can serve as the
                        // key. That gives three palette entries.
                        for (std::size_t i = 0; i < f.samples.size(); i += 2) {
                          const bool hole = i % 14 == 0;
                          f.samples[i] = hole ? 0x5555 : (i % 3 == 0 ? 0xffff : 0xaaaa);
                          f.samples[i + 1] = hole ? 0 : 0xffff;
                        }
                      }),
                 {ColorType::Grey, 2, true},
                 Expected{ColorType::Indexed, 2},
                 3});
  all.push_back({"rgb8_three_colours_should_be_palette2",
                 with(patterned(16, 16, 2, 8),
                      [](Fixture& f) {
                        for (std::size_t i = 0; i < f.samples.size(); ++i) {
                          // Pixel p, channel c gets (p mod 3) × 100 + c × 10. This yields three
                          // colours that are not grey, so the plain candidate stays RGB while the
                          // palette needs only 2 bits.
                          f.samples[i] = static_cast<std::uint16_t>(i / 3 % 3 * 100 + i % 3 * 10);
                        }
                      }),
                 {ColorType::Rgb, 8},
                 Expected{ColorType::Indexed, 2},
                 3});
  all.push_back({"palette8_with_unused_entries_should_be_palette4_without_them",
                 with(patterned(16, 16, 3, 8, 16),
                      [](Fixture& f) {
                        // Indices become 3, 19, …, 243: only 16 of the 256 palette entries are
                        // used, so trimming them allows depth 4.
                        for (auto& s : f.samples) s = static_cast<std::uint16_t>(s / 16 * 16 + 3);
                      }),
                 {ColorType::Rgb, 8},
                 Expected{ColorType::Indexed, 4},
                 16});
  all.push_back({"rgba8_translucent_should_be_palette8_with_trns",
                 with(patterned(16, 16, 6, 8, 8),
                      [](Fixture& f) {
                        // Alpha is 128 at every alpha position divisible by 3, and 255 elsewhere.
                        // Half transparency rules out a key, while 8 levels keep the colours few
                        // enough for a palette.
                        for (std::size_t i = 3; i < f.samples.size(); i += 4) {
                          f.samples[i] = i % 3 ? 255 : 128;
                        }
                      }),
                 {ColorType::Rgba, 8},
                 Expected{ColorType::Indexed, 8},
                 0});
  return all;
}

// Writes the image with no filtering and a fast deflate, for libpng to read.
std::vector<std::uint8_t> encode(const Image& image) {
  // Level 1 is fast; filtering is none. The filter and deflate run on a copy, leaving the const
  // image for `write_png`.
  Deflater deflater(1);
  Image copy = image;
  auto zlib = deflater.zlib(apply_filter_strategy(take_scanlines(copy), FilterStrategy::None),
                            std::size_t{1} << 30);
  return write_png(image, *zlib);
}

// `expected` is libpng's decode of the original fixture, so equal 16-bit RGBA proves the candidate
// lost nothing.
void expect_same_pixels(const Image& image, const testing::Decoded& expected) {
  const auto png = encode(image);
  const auto decoded = testing::decode_with_libpng(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->warnings, 0);
  EXPECT_EQ(decoded->rgba16, expected.rgba16);
}

class Reduction : public ::testing::TestWithParam<Case> {};

TEST_P(Reduction, BecomesWhatItsNameSays) {
  const Case& c = GetParam();
  // The fixture is encoded and decoded by libpng alone, giving a reference that no optimizer code
  // has touched.
  const auto input = testing::encode_with_libpng(c.fixture);
  const auto expected = testing::decode_with_libpng(input);
  ASSERT_TRUE(expected);
  auto image = decode_png(input);
  ASSERT_TRUE(image) << image.error();

  // The checks below rely on the last candidate being the plain one and the first being indexed
  // whenever any candidate is.
  const auto candidates = reduced_candidates(std::move(*image), preset_for(6), kMaxRasterBytes);
  const Image& plain = candidates.back().image;
  EXPECT_EQ(plain.color, c.plain.color);
  EXPECT_EQ(plain.depth, c.plain.depth);
  EXPECT_EQ(plain.key.has_value(), c.plain.key);

  const bool has_indexed = candidates.front().image.color == ColorType::Indexed;
  ASSERT_EQ(has_indexed, c.indexed.has_value());
  for (const Candidate& each : candidates) {
    const Image& candidate = each.image;
    if (candidate.color == ColorType::Indexed) {
      EXPECT_EQ(candidate.depth, c.indexed->depth);
      if (c.palette_entries) {
        EXPECT_EQ(candidate.palette.size(), c.palette_entries);
      }
      // Non-opaque entries first: tRNS never lists an opaque entry before the last one.
      const auto first_opaque = std::find_if(candidate.palette.begin(), candidate.palette.end(),
                                             [](const Rgba& e) { return e[3] == 255; });
      EXPECT_TRUE(std::all_of(first_opaque, candidate.palette.end(),
                              [](const Rgba& e) { return e[3] == 255; }));
    }
    // Every candidate, not just the checked ones, must round-trip through libpng to the reference
    // pixels.
    expect_same_pixels(candidate, *expected);
  }
}

// Each test instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Fixtures, Reduction, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// A horizontal ramp through 12 colours whose palette starts shuffled.
Image shuffled_ramp() {
  Image image;
  image.width = 48;
  image.height = 4;
  image.color = ColorType::Indexed;
  // `shuffle[i]` is the ramp position of palette entry i. Red is 240 - 20 × position, so position
  // 0 is red 240 and position 11 is red 20 and fully transparent.
  const std::uint8_t shuffle[12] = {7, 2, 11, 0, 9, 4, 1, 10, 5, 3, 8, 6};
  for (std::uint8_t i = 0; i < 12; ++i) {
    image.palette.push_back({static_cast<std::uint8_t>(240 - 20 * shuffle[i]), 0, 0,
                             static_cast<std::uint8_t>(shuffle[i] == 11 ? 0 : 255)});
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // 48 columns over 12 steps makes each step 4 pixels wide.
      const std::size_t step = x / 4;  // ramp position 0..11
      // Stores the palette index whose ramp position is `step`, the inverse of `shuffle`.
      image.data.push_back(static_cast<std::uint8_t>(
          std::find(std::begin(shuffle), std::end(shuffle), step) - std::begin(shuffle)));
    }
  }
  return image;
}

// Maps each pixel to its RGBA value, so images can be compared regardless of palette order.
std::vector<Rgba> colours_of(const Image& image) {
  std::vector<Rgba> out;
  for (std::uint8_t i : image.data) out.push_back(image.palette[i]);
  return out;
}

TEST(PaletteOrder, LumaPutsTransparentFirstThenDarkToBright) {
  const Image image = shuffled_ramp();
  Image sorted = image;
  // Returns true when it reordered the palette.
  ASSERT_TRUE(sort_palette_by_luma(sorted));
  EXPECT_EQ(colours_of(sorted), colours_of(image));
  EXPECT_EQ(sorted.palette[0][3], 0);
  // Starts at 2 to skip the transparent entry at 0; the remaining reds must rise, 40 up to 240.
  for (std::size_t i = 2; i < sorted.palette.size(); ++i) {
    EXPECT_LT(sorted.palette[i - 1][0], sorted.palette[i][0]);
  }
  Image again = sorted;
  // A second sort finds nothing to move, returns false and leaves the indices unchanged.
  EXPECT_FALSE(sort_palette_by_luma(again)) << "a sorted palette is left alone";
  EXPECT_EQ(again.data, sorted.data);
}

TEST(PaletteOrder, CooccurrenceGivesNeighboursNeighbouringIndices) {
  const Image image = shuffled_ramp();
  const auto sorted = sort_palette_by_cooccurrence(image);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(colours_of(*sorted), colours_of(image));
  EXPECT_EQ(sorted->palette[0][3], 0);
  // Past the transparent entry, each step of the ramp moves one index.
  for (std::size_t x = 8; x < image.width; x += 4) {
    const int a = sorted->data[x - 4];
    const int b = sorted->data[x];
    EXPECT_EQ(std::abs(a - b), 1) << "ramp step at x=" << x;
  }
}

}  // namespace
}  // namespace orveth::pngopt
