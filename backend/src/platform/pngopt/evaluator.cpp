#include "platform/pngopt/evaluator.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/pngopt/deflate.h"
#include "platform/pngopt/scanlines.h"

namespace orveth::pngopt {
namespace {

// Ranked trials further than this above the best are not worth a final trial.
constexpr double kFinalistSlack = 1.10;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct Trial {
  std::size_t candidate;
  FilterStrategy filter;
};

struct Ranked {
  std::size_t trial;
  std::size_t size;
  std::vector<std::uint8_t> filtered;
};

// Lowers `best` to `size` when smaller.
void lower(std::atomic<std::size_t>& best, std::size_t size) {
  std::size_t seen = best.load();
  while (size < seen && !best.compare_exchange_weak(seen, size)) {
  }
}

std::size_t slack_cap(std::size_t best) {
  if (best == kUnbounded) return kUnbounded;
  return static_cast<std::size_t>(static_cast<double>(best) * kFinalistSlack) + 64;
}

// Ranks every trial cheaply; returns the best few with their filtered data,
// best first.
std::vector<Ranked> rank_trials(std::span<const Scanlines> rows, std::span<const Trial> trials,
                                const Preset& preset) {
  const std::size_t keep = static_cast<std::size_t>(preset.finalists);
  std::atomic<std::size_t> best{kUnbounded};
  std::mutex mutex;
  std::vector<Ranked> top;  // sorted by (size, trial)
  auto better = [](const Ranked& a, const Ranked& b) {
    return a.size != b.size ? a.size < b.size : a.trial < b.trial;
  };

  tbb::parallel_for(std::size_t{0}, trials.size(), [&](std::size_t i) {
    std::vector<std::uint8_t> filtered =
        apply_filter_strategy(rows[trials[i].candidate], trials[i].filter);
    Deflater deflater(preset.ranking_level);
    const auto zlib = deflater.zlib(filtered, slack_cap(best.load()));
    if (!zlib) return;
    lower(best, zlib->size());
    Ranked ranked{i, zlib->size(), std::move(filtered)};
    std::lock_guard lock(mutex);
    top.insert(std::upper_bound(top.begin(), top.end(), ranked, better), std::move(ranked));
    if (top.size() > keep) top.pop_back();
  });

  // A trial that lost to an early cap may be missing; drop whatever such a
  // trial could have displaced so that the set does not depend on timing.
  const std::size_t cap = slack_cap(best.load());
  std::erase_if(top, [&](const Ranked& r) { return r.size > cap; });
  return top;
}

}  // namespace

Encoding best_encoding(std::span<const Image> candidates, const Preset& preset) {
  std::vector<Scanlines> rows(candidates.size());
  tbb::parallel_for(std::size_t{0}, candidates.size(),
                    [&](std::size_t i) { rows[i] = pack_scanlines(candidates[i]); });

  std::vector<Trial> trials;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    for (int f = 0; f < kFilterStrategyCount; ++f) {
      const auto filter = static_cast<FilterStrategy>(f);
      if (ranks(preset, filter)) trials.push_back({c, filter});
    }
  }
  const std::vector<Ranked> finalists = rank_trials(rows, trials, preset);

  // Final level on each finalist, capped at the best so far.
  std::atomic<std::size_t> best_size{kUnbounded};
  std::vector<std::optional<std::vector<std::uint8_t>>> finals(finalists.size());
  tbb::parallel_for(std::size_t{0}, finalists.size(), [&](std::size_t i) {
    Deflater deflater(preset.final_level);
    finals[i] = deflater.zlib(finalists[i].filtered, best_size.load());
    if (finals[i]) lower(best_size, finals[i]->size());
  });
  std::size_t winner = 0;
  for (std::size_t i = 1; i < finals.size(); ++i) {
    if (finals[i] && (!finals[winner] || finals[i]->size() < finals[winner]->size())) winner = i;
  }

  const Ranked& chosen = finalists[winner];
  Encoding out{trials[chosen.trial].candidate, trials[chosen.trial].filter,
               std::move(*finals[winner])};
  if (preset.zopfli_iterations > 0) {
    auto zopfli = zopfli_zlib(chosen.filtered, preset.zopfli_iterations);
    if (zopfli.size() < out.zlib.size()) out.zlib = std::move(zopfli);
  }
  return out;
}

}  // namespace orveth::pngopt
