// Invalid input is an error with a plain description, never a crash.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <string>

#include "platform/pngopt/errors.h"
#include "platform/pngopt/pngopt.h"
#include "png_fixtures.h"

namespace orveth::pngopt {
namespace {

// A 9 by 7 image of colour type 2 at 8 bits, encoded by libpng, as the valid file that each test
// damages.
std::vector<std::uint8_t> small_png() {
  return testing::encode_with_libpng(testing::patterned(9, 7, 2, 8));
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(InvalidInput, NotAPngIsRejectedByItsSignature) {
  // Empty input, plain text and the first seven of the eight signature bytes must all give
  // kNotPng.
  for (const std::string text : {"", "hello", "\x89PNG\r\n\x1a"}) {
    const auto out = optimize(std::vector<std::uint8_t>(text.begin(), text.end()), 1);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kNotPng);
  }
}

TEST(InvalidInput, BadCrcIsCorrupt) {
  auto png = small_png();
  // 8 signature bytes, then 4 of length and 4 of type, put IHDR's data at 16, so index 18 is the
  // third byte of the width.
  png[8 + 8 + 2] ^= 0x01;  // a byte of IHDR's width; its CRC no longer matches
  const auto out = optimize(png, 1);
  ASSERT_FALSE(out);
  EXPECT_TRUE(starts_with(out.error(), kCorruptPng)) << out.error();
  // Beyond the kCorruptPng prefix the error must carry some detail.
  EXPECT_GT(out.error().size(), kCorruptPng.size());
}

TEST(InvalidInput, DamagedImageDataWithValidCrcIsCorrupt) {
  auto png = small_png();
  const auto types = testing::chunk_types(png);
  // Find IDAT, spoil its zlib header, and recompute the CRC so only zlib notices.
  std::size_t at = 8;
  for (const auto& t : types) {
    // The chunk length is big-endian in its first 4 bytes; a chunk spans 4 length, 4 type, the
    // data and 4 CRC bytes, hence the step of length plus 12.
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (t == "IDAT") {
      // at+8 is the first data byte, the first byte of the zlib header.
      png[at + 8] = 0xff;
      // The CRC covers type and data, length+4 bytes from at+4, and is stored big-endian right
      // after the data.
      const std::uint32_t crc = libdeflate_crc32(0, &png[at + 4], length + 4);
      for (int i = 0; i < 4; ++i)
        png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
      break;
    }
    at += length + 12;
  }
  const auto out = optimize(png, 1);
  ASSERT_FALSE(out);
  EXPECT_TRUE(starts_with(out.error(), kCorruptPng)) << out.error();
}

TEST(InvalidInput, EveryTruncationBeforeTheEndChunkIsAnError) {
  const auto png = small_png();
  // IEND carries no data, so it is 12 bytes; every cut that ends before it starts must fail.
  const std::size_t iend = 12;
  for (std::size_t length = 0; length + iend < png.size(); ++length) {
    const auto out = optimize(std::span(png).first(length), 0);
    ASSERT_FALSE(out) << "accepted " << length << " of " << png.size() << " bytes";
    EXPECT_TRUE(out.error() == kNotPng || starts_with(out.error(), kCorruptPng)) << out.error();
  }
}

TEST(InvalidInput, PresetOutsideTheScale) {
  const auto png = small_png();
  // 4 bytes make one RGBA pixel for the 1x1 call, so only the preset is wrong.
  const PixelBuffer rgba(4, 0);
  for (int preset : {kMinPreset - 1, kMaxPreset + 1}) {
    const auto out = optimize(png, preset);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kBadPreset);
    const auto raw = optimize_rgba8(1, 1, rgba, preset);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), kBadPreset);
  }
}

// A set stop flag ends the trials with kStopped, from PNG bytes or pixels.
TEST(InvalidInput, ASetStopFlagEndsTheTrials) {
  const auto png = small_png();
  // The flag is already set when optimization begins, at both the lowest and the highest preset.
  std::atomic<bool> stop{true};
  for (int preset : {kMinPreset, kMaxPreset}) {
    const auto out = optimize(png, preset, &stop);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kStopped);
    const auto raw = optimize_rgba8(2, 1, PixelBuffer(8, 7), preset, &stop);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), kStopped);
  }
  stop = false;
  // Once cleared, passing the flag changes nothing in the output.
  EXPECT_EQ(optimize(png, 1, &stop).value(), optimize(png, 1).value());
}

TEST(InvalidInput, RgbaBufferMustMatchItsSize) {
  // 24 bytes hold 6 RGBA pixels: zero width or height is kEmptyImage, while 2x2 needing 16 bytes
  // and 3x3 needing 36 both mismatch.
  const PixelBuffer rgba(4 * 6, 0);
  const struct {
    std::uint32_t width, height;
    std::string_view error;
  } cases[] = {
      {0, 6, kEmptyImage}, {6, 0, kEmptyImage}, {2, 2, kPixelBufferSize}, {3, 3, kPixelBufferSize}};
  for (const auto& c : cases) {
    const auto out = optimize_rgba8(c.width, c.height, rgba, 1);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace orveth::pngopt
