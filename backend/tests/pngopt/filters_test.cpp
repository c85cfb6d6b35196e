// Filtering a range of rows gives the bytes the whole image has there, which
// is what lets large images be ranked on a few filtered slices.
#include <gtest/gtest.h>

#include "platform/pngopt/filters.h"

namespace orveth::pngopt {
namespace {

// RGB-like rows: gradients with noise, so that every filter type wins somewhere.
Scanlines noisy_rows(std::size_t row_bytes, std::uint32_t height) {
  Scanlines rows{row_bytes, 3, height, PixelBuffer(row_bytes * height, 0)};
  std::uint32_t state = 3;
  for (std::size_t i = 0; i < rows.bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t x = i % row_bytes, y = i / row_bytes;
    rows.bytes[i] = static_cast<std::uint8_t>(x * (y % 5) + y * 3 + (state >> 29));
  }
  return rows;
}

TEST(Filters, ARangeOfRowsMatchesTheWholeImage) {
  const Scanlines rows = noisy_rows(48, 20);
  const std::size_t line = rows.row_bytes + 1;
  // Every strategy that picks a row's filter from that row and the one above.
  for (const FilterStrategy strategy :
       {FilterStrategy::None, FilterStrategy::Sub, FilterStrategy::Up, FilterStrategy::Average,
        FilterStrategy::Paeth, FilterStrategy::MinSum, FilterStrategy::Entropy,
        FilterStrategy::Bigrams, FilterStrategy::BigramEntropy}) {
    const auto whole = apply_filter_strategy(rows, strategy);
    for (const RowRange range :
         {RowRange{0, 1}, RowRange{0, 20}, RowRange{1, 7}, RowRange{19, 20}}) {
      SCOPED_TRACE(testing::Message() << "strategy " << static_cast<int>(strategy) << ", rows "
                                      << range.first << ".." << range.end);
      const auto part = apply_filter_strategy(rows, strategy, range);
      const std::vector<std::uint8_t> expected(
          whole.begin() + static_cast<std::ptrdiff_t>(range.first * line),
          whole.begin() + static_cast<std::ptrdiff_t>(range.end * line));
      EXPECT_EQ(part, expected);
    }
  }
}

}  // namespace
}  // namespace orveth::pngopt
