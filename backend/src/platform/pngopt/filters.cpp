/*
 * Produces PNG-filtered scanlines for a range of rows, each output line being a filter-type byte
 * followed by the filtered row. Fixed strategies apply one filter type to every row. Adaptive
 * strategies filter each row with all five types and keep the lowest score. Heuristic scores come
 * from RowScorer. Brute force instead compresses the candidate row after up to four already chosen
 * rows from the same range. Rows are read from Scanlines, and the row above the first image row is
 * taken as zeros.
 */
#include "platform/pngopt/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "platform/pngopt/deflate.h"

namespace orveth::pngopt {
namespace {

// Strategy values below this count are used directly as the fixed filter type (see
// apply_filter_strategy).
constexpr int kFilterTypes = 5;
// Brute force: rows of already filtered context compressed before the
// candidate row, and the (fast) level used to weigh them.
constexpr std::size_t kBruteContextRows = 4;
constexpr int kBruteLevel = 2;

using Bytes = std::span<const std::uint8_t>;

// Picks whichever of left, up and up-left is closest to left+up-upleft, preferring a, then b, on
// ties. Example: a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c is returned.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Filters `row` with filter `type` into `out`; `prev` is the row above (zeros
// for the first row).
void filter_row(int type, Bytes row, Bytes prev, std::size_t stride, std::uint8_t* out) {
  const std::size_t n = row.size();
  switch (type) {
    case 0:
      std::copy(row.begin(), row.end(), out);
      return;
    case 1:
      // Bytes within one stride of the row start have no left neighbour and use 0. The subtraction
      // is done in int and truncated to a byte, which is the modulo-256 arithmetic PNG filters
      // use.
      for (std::size_t i = 0; i < n; ++i) out[i] = row[i] - (i >= stride ? row[i - stride] : 0);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = row[i] - prev[i];
      return;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= stride ? row[i - stride] : 0;
        // The sum is formed in int, so 255+255 does not wrap before halving.
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + prev[i]) >> 1));
      }
      return;
    // Type 4, Paeth, and any larger type land here.
    default:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= stride ? row[i - stride] : 0;
        const int upleft = i >= stride ? prev[i - stride] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - paeth(left, prev[i], upleft));
      }
      return;
  }
}

// Total bits if each byte cost -log2 of its frequency. Example: counts {2,2} with total 4 gives
// 2·1 + 2·1 = 4 bits.
double entropy_of_counts(std::span<const std::uint32_t> counts, double total) {
  double bits = 0;
  for (std::uint32_t c : counts) {
    if (c != 0) bits -= c * std::log2(c / total);
  }
  return bits;
}

// Byte histogram kept in four interleaved tables, so that runs of one byte
// do not wait on the previous increment of the same counter.
std::array<std::uint32_t, 256> byte_counts(Bytes row) {
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  std::size_t i = 0;
  for (; i + 4 <= row.size(); i += 4) {
    ++part[0][row[i]];
    ++part[1][row[i + 1]];
    ++part[2][row[i + 2]];
    ++part[3][row[i + 3]];
  }
  // Leftover bytes, when the size is not a multiple of four, go into the first table.
  for (; i < row.size(); ++i) ++part[0][row[i]];
  for (std::size_t b = 0; b < 256; ++b) part[0][b] += part[1][b] + part[2][b] + part[3][b];
  return part[0];
}

// Scores a filtered row; lower is better. Keeps its scratch tables between
// rows so that pair counting does not clear 64 K entries each time.
class RowScorer {
 public:
  // The 64 K-entry pair tables exist only for the two pair strategies; the other strategies never
  // call score_pairs.
  explicit RowScorer(FilterStrategy strategy) : strategy_(strategy) {
    if (strategy == FilterStrategy::Bigrams || strategy == FilterStrategy::BigramEntropy) {
      stamp_.assign(1 << 16, 0);
      pair_count_.assign(1 << 16, 0);
    }
  }

  double score(Bytes row) {
    switch (strategy_) {
      case FilterStrategy::MinSum: {
        std::uint64_t sum = 0;
        // Each byte is read as a signed value and its magnitude summed, so 255 (−1) costs 1 and
        // 128 costs 128.
        for (std::uint8_t b : row) sum += b < 128 ? b : 256 - b;
        return static_cast<double>(sum);
      }
      case FilterStrategy::Entropy:
        return entropy_of_counts(byte_counts(row), static_cast<double>(row.size()));
      default:
        return score_pairs(row);
    }
  }

 private:
  double score_pairs(Bytes row) {
    // Bumping the generation invalidates every stamp at once. add_pair resets a pair's count on
    // its first touch in a row instead of clearing the table.
    ++generation_;
    touched_.clear();
    // Runs of one pair (mostly zeros) are counted in a register: adding to
    // the same table entry byte after byte would stall on each store.
    std::size_t run_pair = 0;
    std::uint32_t run = 0;
    for (std::size_t i = 1; i < row.size(); ++i) {
      const std::size_t pair = std::size_t{row[i - 1]} << 8 | row[i];
      if (pair == run_pair) {
        ++run;
        continue;
      }
      // The first call passes run 0, which add_pair ignores.
      add_pair(run_pair, run);
      run_pair = pair;
      run = 1;
    }
    add_pair(run_pair, run);
    // Bigrams scores by the number of distinct adjacent byte pairs.
    if (strategy_ == FilterStrategy::Bigrams) return static_cast<double>(touched_.size());
    counts_.clear();
    for (std::uint16_t pair : touched_) counts_.push_back(pair_count_[pair]);
    // There are size−1 pairs. A row of one byte uses total 1 to avoid dividing by zero, and has no
    // pairs, so it scores 0.
    return entropy_of_counts(counts_, static_cast<double>(row.size() > 1 ? row.size() - 1 : 1));
  }

  void add_pair(std::size_t pair, std::uint32_t count) {
    if (count == 0) return;
    if (stamp_[pair] != generation_) {
      stamp_[pair] = generation_;
      pair_count_[pair] = 0;
      touched_.push_back(static_cast<std::uint16_t>(pair));
    }
    pair_count_[pair] += count;
  }

  FilterStrategy strategy_;
  std::uint32_t generation_ = 0;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> pair_count_;
  std::vector<std::uint16_t> touched_;
  std::vector<std::uint32_t> counts_;
};

std::vector<std::uint8_t> filter_fixed(const Scanlines& rows, int type, RowRange range) {
  const std::size_t line = rows.row_bytes + 1;
  std::vector<std::uint8_t> out(line * (range.end - range.first));
  // Zeros stand in only above image row 0. A range starting lower reads the real row above, so a
  // fixed filter's band equals the same lines of a whole-image run.
  const std::vector<std::uint8_t> zeros(rows.row_bytes, 0);
  for (std::size_t y = range.first; y < range.end; ++y) {
    const std::size_t at = (y - range.first) * line;
    out[at] = static_cast<std::uint8_t>(type);
    filter_row(type, rows.row(y), y ? rows.row(y - 1) : Bytes(zeros), rows.filter_stride,
               &out[at + 1]);
  }
  return out;
}

std::vector<std::uint8_t> filter_adaptive(const Scanlines& rows, FilterStrategy strategy,
                                          RowRange range) {
  const std::size_t line = rows.row_bytes + 1;
  std::vector<std::uint8_t> out(line * (range.end - range.first));
  const std::vector<std::uint8_t> zeros(rows.row_bytes, 0);
  std::array<std::vector<std::uint8_t>, kFilterTypes> trial;
  for (auto& t : trial) t.resize(line);
  RowScorer scorer(strategy);
  std::optional<Deflater> deflater;
  if (strategy == FilterStrategy::Brute) deflater.emplace(kBruteLevel);
  std::vector<std::uint8_t> window;

  for (std::size_t y = range.first; y < range.end; ++y) {
    const Bytes prev = y ? rows.row(y - 1) : Bytes(zeros);
    const std::size_t at = (y - range.first) * line;
    int best_type = 0;
    double best_score = 0;
    // The context: the filtered rows already chosen just above this one.
    const std::size_t context_rows = std::min(y - range.first, kBruteContextRows);
    if (deflater) {
      window.assign(out.begin() + static_cast<std::ptrdiff_t>(at - context_rows * line),
                    out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (int type = 0; type < kFilterTypes; ++type) {
      trial[type][0] = static_cast<std::uint8_t>(type);
      filter_row(type, rows.row(y), prev, rows.filter_stride, trial[type].data() + 1);
      double score;
      if (deflater) {
        // Trims the window back to the context, dropping the previous type's candidate before
        // appending this one.
        window.resize(context_rows * line);
        window.insert(window.end(), trial[type].begin(), trial[type].end());
        // The score is the compressed size of context plus candidate. The context is identical for
        // all five types, so only the candidate's cost differs between them.
        score = static_cast<double>(deflater->deflate_size(window, window.size() * 2 + 64));
      } else {
        score = scorer.score(Bytes(trial[type]).subspan(1));
      }
      // Type 0 seeds the best score. Because the comparison is strict, ties keep the lower filter
      // type.
      if (type == 0 || score < best_score) {
        best_score = score;
        best_type = type;
      }
    }
    std::copy(trial[best_type].begin(), trial[best_type].end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> apply_filter_strategy(const Scanlines& rows, FilterStrategy strategy,
                                                RowRange range) {
  const int index = static_cast<int>(strategy);
  // A strategy whose value is 0 to 4 is that filter type applied to every row; any larger value
  // selects an adaptive strategy.
  if (index < kFilterTypes) return filter_fixed(rows, index, range);
  return filter_adaptive(rows, strategy, range);
}

std::vector<std::uint8_t> apply_filter_strategy(const Scanlines& rows, FilterStrategy strategy) {
  return apply_filter_strategy(rows, strategy, {0, rows.height});
}

}  // namespace orveth::pngopt
