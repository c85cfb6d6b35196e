// PNG row filters and the strategies that choose them.
//
// A strategy turns packed scanlines into the filtered stream that deflate
// compresses: each row is its filter type byte followed by the filtered
// bytes. Fixed strategies use one filter for every row; the others pick per
// row, by a heuristic on the filtered bytes, or (brute) by compressing each
// candidate row after a few rows of context and keeping the smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pngopt/scanlines.h"

namespace orveth::pngopt {

enum class FilterStrategy : std::uint8_t {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  MinSum,         // least sum of |residual| (bytes read as signed)
  Entropy,        // least Shannon entropy of the row's bytes
  Bigrams,        // fewest distinct pairs of neighbouring bytes
  BigramEntropy,  // least entropy of the pairs of neighbouring bytes
  Brute,          // smallest deflate output given the rows before
};

inline constexpr int kFilterStrategyCount = 10;

struct RowRange {
  std::size_t first = 0;
  std::size_t end = 0;  // one past the last row
};

std::vector<std::uint8_t> apply_filter_strategy(const Scanlines& rows, FilterStrategy strategy);

// The filtered stream of rows [first, end) alone, as the whole image would
// have them: the row above `first` is the real one. Only brute force differs,
// as it weighs its first rows without the rows above `range.first`.
std::vector<std::uint8_t> apply_filter_strategy(const Scanlines& rows, FilterStrategy strategy,
                                                RowRange range);

}  // namespace orveth::pngopt
