// Streams joined from parts compressed in parallel inflate, with an
// independent inflater, to exactly the input.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include "platform/pngopt/deflate.h"

namespace orveth::pngopt {
namespace {

// Filtered-image-like bytes: small residuals with runs and noise.
std::vector<std::uint8_t> sample_data(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(i % 997 < 400 ? 0 : (state >> 28));
  }
  return data;
}

std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> zlib, std::size_t size) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<std::uint8_t> out(size);
  std::size_t actual = 0;
  const auto rc =
      libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), out.data(), size, &actual);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(rc, LIBDEFLATE_SUCCESS);
  out.resize(actual);
  return out;
}

TEST(Deflate, StreamsJoinedFromPartsInflateToTheInput) {
  // Sizes below, at and well above the point where the data is split.
  for (std::size_t size : {std::size_t{1000}, std::size_t{2} << 20, (std::size_t{9} << 19) + 7}) {
    const auto data = sample_data(size);
    for (int level : {1, 12}) {
      const auto zlib = zlib_in_parts(data, level, std::size_t{1} << 30);
      ASSERT_TRUE(zlib) << size << " bytes at level " << level;
      EXPECT_EQ(inflate(*zlib, size), data) << size << " bytes at level " << level;
    }
  }
}

TEST(Deflate, ALosingTrialStopsAtItsCapAndOneThatFitsExactlyComesOut) {
  // One stream and one joined from parts, at a fast and the slowest level.
  for (std::size_t size : {std::size_t{1000}, std::size_t{3} << 20}) {
    const auto data = sample_data(size);
    for (int level : {6, 12}) {
      const auto full = zlib_in_parts(data, level, std::size_t{1} << 30);
      ASSERT_TRUE(full);
      EXPECT_FALSE(zlib_in_parts(data, level, full->size() - 1)) << size << " at " << level;
      const auto exact = zlib_in_parts(data, level, full->size());
      ASSERT_TRUE(exact) << size << " at " << level;
      EXPECT_EQ(*exact, *full);
    }
  }
  Deflater deflater(6);
  EXPECT_FALSE(deflater.zlib(sample_data(std::size_t{3} << 20), 100));
  // Parts that finish over the cap leave the rest unstarted; still nothing.
  EXPECT_FALSE(zlib_in_parts(sample_data(std::size_t{4} << 20), 12, 100));
}

TEST(Deflate, ZopfliPartsJoinIntoOneStream) {
  const auto data = sample_data((std::size_t{1} << 20) + 4096);
  const auto zlib = zopfli_zlib(data, 1);
  EXPECT_EQ(inflate(zlib, data.size()), data);
}

}  // namespace
}  // namespace orveth::pngopt
