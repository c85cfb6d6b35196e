/*
 * Covers the download progress helpers. progress_percent turns a byte count and a total into a
 * whole percentage capped at 100. parse_content_length reads a Content-Length header value
 * strictly into a uint64 or returns nothing.
 */
#include "platform/updater/progress.h"

#include <gtest/gtest.h>

#include <limits>

namespace orveth::updater {
namespace {

// 290 of 1000 expects 28, not 29, and the per-chunk download expectation relies on the same value.
// A zero total gives 100 once any byte arrives and 0 before that. The largest uint64 over 1 still
// caps at 100.
TEST(Progress, TruncatesAndCapsThePercentage) {
  const struct {
    std::uint64_t received;
    std::uint64_t total;
    std::uint32_t percent;
  } cases[] = {
      {300, 1000, 30},
      {600, 1000, 60},
      {1000, 1000, 100},
      {290, 1000, 28},
      {1, 3, 33},
      {2, 3, 66},
      {1500, 1000, 100},
      {5, 0, 100},
      {0, 0, 0},
      {0, 1000, 0},
      {std::numeric_limits<std::uint64_t>::max(), 1, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

// Only a single leading '+' and digits are accepted. The uint64 maximum parses, but one more
// (2^64) is refused rather than wrapping.
TEST(Progress, ReadsContentLength) {
  EXPECT_EQ(parse_content_length("1000"), 1000u);
  EXPECT_EQ(parse_content_length("+1000"), 1000u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("18446744073709551615"),
            std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"", "+", "-5", "12a", " 12", "++1", "18446744073709551616", "1e3"}) {
    EXPECT_EQ(parse_content_length(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace orveth::updater
