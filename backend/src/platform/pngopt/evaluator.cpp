#include "platform/pngopt/evaluator.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <span>

#include "platform/pngopt/deflate.h"
#include "platform/pngopt/scanlines.h"

namespace orveth::pngopt {
namespace {

// Ranked trials further than this above the best are not worth a final trial.
constexpr double kFinalistSlack = 1.10;
// zopfli's time grows with the data while its gain over libdeflate 12 stays a
// few percent; beyond this size it costs more than it returns.
// Iterations shrink as the data grows: at most this many iterations × MiB.
constexpr std::size_t kZopfliMaxBytes = std::size_t{2} << 20;
constexpr int kZopfliWork = 8;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct Trial {
  std::size_t candidate;
  FilterStrategy filter;
};

struct Ranked {
  std::size_t trial;
  std::size_t size;
  std::vector<std::uint8_t> filtered;  // the whole stream; empty when ranked on a sample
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

// What the ranking compresses of a filtered stream: all of it when small,
// else evenly spaced slices, so that ranking a large image costs about as
// much as ranking a small one. Only the rows under the slices are filtered.
// Sizes found are scaled back up.
constexpr std::size_t kSampleSlices = 16;
constexpr std::size_t kSliceBytes = 64 * 1024;

std::size_t filtered_size(const Scanlines& rows) {
  return (rows.row_bytes + 1) * rows.height;
}

bool sampled(const Scanlines& rows) {
  return filtered_size(rows) > kSampleSlices * kSliceBytes * 2;
}

std::vector<std::uint8_t> filtered_sample(const Scanlines& rows, FilterStrategy filter) {
  const std::size_t line = rows.row_bytes + 1;
  const std::size_t spacing = filtered_size(rows) / kSampleSlices;
  std::vector<std::uint8_t> sample;
  sample.reserve(kSampleSlices * kSliceBytes);
  for (std::size_t i = 0; i < kSampleSlices; ++i) {
    const std::size_t start = i * spacing;
    const RowRange range{start / line, (start + kSliceBytes + line - 1) / line};
    const std::vector<std::uint8_t> part = apply_filter_strategy(rows, filter, range);
    const auto from = part.begin() + static_cast<std::ptrdiff_t>(start - range.first * line);
    sample.insert(sample.end(), from, from + kSliceBytes);
  }
  return sample;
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
    const Scanlines& candidate = rows[trials[i].candidate];
    // A sampled trial leaves `filtered` empty: a finalist filters it whole.
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> sample;
    if (sampled(candidate)) {
      sample = filtered_sample(candidate, trials[i].filter);
    } else {
      filtered = apply_filter_strategy(candidate, trials[i].filter);
    }
    const std::span<const std::uint8_t> data = sample.empty() ? filtered : sample;
    const double scale =
        static_cast<double>(filtered_size(candidate)) / static_cast<double>(data.size());
    const std::size_t cap = slack_cap(best.load());
    Deflater deflater(preset.ranking_level);
    const auto zlib = deflater.zlib(
        data, cap == kUnbounded ? kUnbounded : static_cast<std::size_t>(cap / scale) + 1);
    if (!zlib) return;
    const auto estimate = static_cast<std::size_t>(static_cast<double>(zlib->size()) * scale);
    lower(best, estimate);
    Ranked ranked{i, estimate, std::move(filtered)};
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
  std::vector<Ranked> finalists = rank_trials(rows, trials, preset);

  // Final level on each finalist, capped at the best so far.
  std::atomic<std::size_t> best_size{kUnbounded};
  std::vector<std::optional<std::vector<std::uint8_t>>> finals(finalists.size());
  tbb::parallel_for(std::size_t{0}, finalists.size(), [&](std::size_t i) {
    const Trial& trial = trials[finalists[i].trial];
    if (finalists[i].filtered.empty()) {
      finalists[i].filtered = apply_filter_strategy(rows[trial.candidate], trial.filter);
    }
    finals[i] = zlib_in_parts(finalists[i].filtered, preset.final_level, best_size.load());
    if (finals[i]) lower(best_size, finals[i]->size());
  });
  std::size_t winner = 0;
  for (std::size_t i = 1; i < finals.size(); ++i) {
    if (finals[i] && (!finals[winner] || finals[i]->size() < finals[winner]->size())) winner = i;
  }

  const Ranked& chosen = finalists[winner];
  Encoding out{trials[chosen.trial].candidate, trials[chosen.trial].filter,
               std::move(*finals[winner])};
  if (preset.zopfli_iterations > 0 && chosen.filtered.size() <= kZopfliMaxBytes) {
    const auto mib = static_cast<int>(chosen.filtered.size() >> 20) + 1;
    const int iterations = std::clamp(kZopfliWork / mib, 1, preset.zopfli_iterations);
    auto zopfli = zopfli_zlib(chosen.filtered, iterations);
    if (zopfli.size() < out.zlib.size()) out.zlib = std::move(zopfli);
  }
  return out;
}

}  // namespace orveth::pngopt
