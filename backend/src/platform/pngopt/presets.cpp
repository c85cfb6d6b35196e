#include "platform/pngopt/presets.h"

#include <array>

namespace orveth::pngopt {
namespace {

constexpr std::uint16_t bit(FilterStrategy f) {
  return static_cast<std::uint16_t>(1u << static_cast<int>(f));
}

constexpr std::uint16_t kFast = bit(FilterStrategy::none) | bit(FilterStrategy::min_sum);
constexpr std::uint16_t kMore = kFast | bit(FilterStrategy::paeth) | bit(FilterStrategy::entropy);
constexpr std::uint16_t kHeuristics = kMore | bit(FilterStrategy::sub) | bit(FilterStrategy::up) |
                                      bit(FilterStrategy::average) | bit(FilterStrategy::bigrams) |
                                      bit(FilterStrategy::bigram_entropy);
constexpr std::uint16_t kAll = kHeuristics | bit(FilterStrategy::brute);

// Every preset reduces the image the same way (reduction_order.cpp); they
// differ in the trials below. Candidates: the fully reduced image, and its
// indexed form in luma order when it has at most 256 colours.
//
// preset | filters ranked                     | rank lvl | finalists | final          | extra
// -------+------------------------------------+----------+-----------+----------------+-------------------
//   0    | none, min_sum                      |    1     |     1     | libdeflate 6   |
//   1    | none, min_sum                      |    2     |     1     | libdeflate 11  |
//   2    | + paeth, entropy                   |    3     |     1     | libdeflate 12  |
//   3    | all five fixed + 4 heuristics      |    4     |     2     | libdeflate 12  |
//   4    | + brute force                      |    5     |     3     | libdeflate 12  |
//   co-occurrence order 5    | same                               |    5     |     3     | + zopfli
//   3 it. | co-occurrence order 6    | same                               |    5     |     4     |
//   + zopfli 8 it. | co-occurrence order
constexpr std::array<Preset, 7> kPresets = {{
    {kFast, 1, 1, 6, 0, false},
    {kFast, 2, 1, 10, 0, false},
    {kMore, 3, 1, 12, 0, false},
    {kHeuristics, 4, 2, 12, 0, false},
    {kAll, 5, 3, 12, 0, true},
    {kAll, 5, 3, 12, 3, true},
    {kAll, 5, 4, 12, 8, true},
}};

}  // namespace

const Preset& preset_for(int level) {
  return kPresets[static_cast<std::size_t>(level)];
}

}  // namespace orveth::pngopt
