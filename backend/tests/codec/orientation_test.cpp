#include "platform/codec/orientation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/codec/decode.h"
#include "test_files.h"

namespace orveth::codec {
namespace {

using testing::fixture_dir;

// Each fixture stores the pattern turned so that its tag turns it back (the
// stored pixels come from Pillow's transpose, independent of our code).
TEST(Orientation, EveryTagTurnsTheStoredPixelsUpright) {
  Result<DecodedImage> upright = decode_file(fixture_dir() / "orientation1.png");
  ASSERT_TRUE(upright) << upright.error();
  for (int value = 2; value <= 8; ++value) {
    SCOPED_TRACE(value);
    Result<DecodedImage> stored =
        decode_file(fixture_dir() / ("orientation" + std::to_string(value) + ".png"));
    ASSERT_TRUE(stored) << stored.error();
    const Raster turned = apply_orientation(std::move(stored->raster), stored->orientation);
    EXPECT_EQ(turned.width, upright->raster.width);
    EXPECT_EQ(turned.height, upright->raster.height);
    EXPECT_EQ(turned.pixels, upright->raster.pixels);
  }
}

TEST(Orientation, TurnsWidePixelsWhole) {
  // 2 x 1 float RGBA: 16 bytes per pixel move as one.
  Raster raster{2, 1, PixelLayout::Rgba32F, PixelBuffer(32)};
  for (int i = 0; i < 32; ++i) raster.pixels[i] = static_cast<std::uint8_t>(i);
  const Raster turned = apply_orientation(raster, Orientation::Rotate90);
  ASSERT_EQ(turned.width, 1u);
  ASSERT_EQ(turned.height, 2u);
  EXPECT_EQ(turned.pixels, raster.pixels);  // a 2x1 row becomes a 1x2 column, same order
  const Raster flipped = apply_orientation(raster, Orientation::FlipHorizontal);
  EXPECT_EQ(std::memcmp(flipped.pixels.data(), raster.pixels.data() + 16, 16), 0);
  EXPECT_EQ(std::memcmp(flipped.pixels.data() + 16, raster.pixels.data(), 16), 0);
}

// Turning while converting gives the bytes of converting first and turning
// after, for every tag, layouts of every sample size, to RGB and to RGBA.
TEST(Orientation, TurnsWhileConvertingAsConvertingFirstWould) {
  std::uint8_t next = 1;
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgba8,
                             PixelLayout::Rgb16, PixelLayout::La16, PixelLayout::Rgba32F}) {
    Raster raster{5, 3, layout,
                  PixelBuffer(5 * 3 * channel_count(layout) * bytes_per_sample(layout))};
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
      // Floats of arbitrary bytes are mostly tiny or huge and clamp: the top
      // byte of each is set so that they lie between 0.125 and 2.
      raster.pixels[i] = static_cast<std::uint8_t>(
          bytes_per_sample(layout) == 4 && i % 4 == 3 ? 0x3f - (i / 4) % 2 : next += 37);
    }
    for (int value = 1; value <= 8; ++value) {
      for (PixelLayout to : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + " tag " + std::to_string(value) +
                     (to == PixelLayout::Rgba8 ? " RGBA" : " RGB"));
        const auto orientation = static_cast<Orientation>(value);
        const Raster expected = apply_orientation(
            to == PixelLayout::Rgba8 ? to_rgba8(raster) : to_rgb8(raster), orientation);
        const Raster turned = apply_orientation(raster, orientation, to);
        EXPECT_EQ(turned.width, expected.width);
        EXPECT_EQ(turned.height, expected.height);
        EXPECT_EQ(turned.layout, to);
        EXPECT_EQ(turned.pixels, expected.pixels);
      }
    }
  }
}

TEST(Orientation, ReadsTheTagFromBothByteOrdersAndIgnoresDamage) {
  using B = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    B exif;
    Orientation expected;
  };
  const Case cases[] = {
      {"little endian",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0},
       Orientation::Rotate90},
      {"big endian with Exif prefix",
       {'E', 'x', 'i',  'f',  0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
        0,   1,   0x01, 0x12, 0, 3, 0,   0,   0, 1,  0, 8, 0, 0},
       Orientation::Rotate270},
      {"value out of range",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0},
       Orientation::Normal},
      {"entry cut short",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0},
       Orientation::Normal},
      {"IFD offset past the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, Orientation::Normal},
      {"not TIFF", {'X', 'X', 42, 0, 8, 0, 0, 0}, Orientation::Normal},
      {"empty", {}, Orientation::Normal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orientation_from_exif(c.exif), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orveth::codec
