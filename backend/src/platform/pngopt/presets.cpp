#include "platform/pngopt/presets.h"

#include <array>

namespace orveth::pngopt {
namespace {

constexpr std::uint16_t bit(FilterStrategy f) {
  return static_cast<std::uint16_t>(1u << static_cast<int>(f));
}

constexpr std::uint16_t kFast = bit(FilterStrategy::None) | bit(FilterStrategy::MinSum);
constexpr std::uint16_t kMore = kFast | bit(FilterStrategy::Paeth) | bit(FilterStrategy::Entropy);
constexpr std::uint16_t kHeuristics = kMore | bit(FilterStrategy::Sub) | bit(FilterStrategy::Up) |
                                      bit(FilterStrategy::Average) | bit(FilterStrategy::Bigrams) |
                                      bit(FilterStrategy::BigramEntropy);
constexpr std::uint16_t kAll = kHeuristics | bit(FilterStrategy::Brute);
// The fixed filters that predict from more than one neighbour.
constexpr std::uint16_t kSmoothing = bit(FilterStrategy::Average) | bit(FilterStrategy::Paeth);

// Every preset reduces the image the same way (reduction_order.cpp); they
// differ in the trials below. Candidates: the fully reduced image, and its
// indexed form in luma order when it has at most 256 colours (plus the
// co-occurrence order where marked). Ranking compresses at most 1 MiB of
// evenly spaced samples per trial; the finalists are compressed whole. A
// preset also runs every row above it and keeps the smallest result
// (evaluator.h), so each row's trials only add to those above.
//
// clang-format off
// preset | filters ranked                    | rank | finalists | final         | extra
// -------+-----------------------------------+------+-----------+---------------+--------------------
//   0    | none, min_sum                     |  2   |     1     | libdeflate 6  |
//   1    | none, sub, up + min_sum, entropy, |  2   |     1     | libdeflate 9  |
//        | bigrams, bigram_entropy           |      |           |               |
//   2    | 5 fixed + the four heuristics     |  2   |     1     | 9             |
//   3    | same                              |  2   |     1     | 11            | over 4 MiB of stream:
//        |                                   |      |           |               | only if estimated at
//        |                                   |      |           |               | <= 4 % or > 25 %
//   4    | same                              |  4   |     2     | 12            |
//   5    | + brute force                     |  5   |     2     | 12            | co-occurrence order
//   6    | + brute force                     |  5   |     2     | 12 + zopfli   | co-occurrence order;
//        |                                   |      |           | <= 15 iter.   | zopfli on the best,
//        |                                   |      |           |               | iterations by size and
//        |                                   |      |           |               | compressed fraction
// clang-format on
//
// Average and paeth as fixed filters never won at preset 1 over the corpus
// (the per-row heuristics use them row by row), so preset 1 skips them.
//
// What a preset costs is the sum of every row up to it, so the rows are
// chosen for the climb: presets 0 to 3 rank at one level, so a trial is
// compressed once for all of their rankings; the lower rows finish at the
// cheaper levels (6 and 9), as every higher preset repeats their finals, and
// preset 2 stays at 9 so that preset 3 pays for one slow final (11), not two.
// That final is most of preset 3's time, and on large streams more than all
// of optipng -o2's on some: past 4 MiB it runs only on streams that compress
// to a few percent (flat artwork, where it is cheapest per byte) or to over a
// quarter (photographs, where it saves the most bytes per second); textured
// artwork in between keeps its level 9 final (evaluator.cpp).
// Streams of at most 1 KiB have every trial final (evaluator.cpp).
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::array<Preset, 7> kPresets = {{
    {kFast, 2, 1, 6, 0, 0, false},
    {kHeuristics & ~kSmoothing, 2, 1, 9, 0, 0, false},
    {kHeuristics, 2, 1, 9, 0, 0, false},
    {kHeuristics, 2, 1, 11, 4 * kMiB, 0, false},
    {kHeuristics, 4, 2, 12, 0, 0, false},
    {kAll, 5, 2, 12, 0, 0, true},
    {kAll, 5, 2, 12, 0, 15, true},
}};

}  // namespace

const Preset& preset_for(int level) {
  return kPresets[static_cast<std::size_t>(level)];
}

}  // namespace orveth::pngopt
