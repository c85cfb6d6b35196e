#include "platform/pngopt/evaluator.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "platform/pngopt/deflate.h"
#include "platform/pngopt/png_writer.h"
#include "platform/pngopt/pngopt.h"
#include "platform/pngopt/presets.h"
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
// libdeflate's levels run from 0 to 12.
constexpr std::size_t kLevels = 13;

struct Trial {
  std::size_t candidate;
  FilterStrategy filter;
};

struct Ranked {
  std::size_t trial;
  std::size_t size;  // estimated size of the whole PNG
  // The whole filtered stream; empty when ranked on a sample or on a rung below.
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

// What the rungs above learn from a ranking: the estimated size, or nothing
// when the trial was abandoned over its cap.
struct RankedSize {
  bool known = false;
  std::optional<std::size_t> size;
};

// A trial to compress whole at a final level, with its filtered stream when
// the ranking made it whole.
struct Final {
  std::size_t trial;
  int level;
  std::vector<std::uint8_t> filtered;
};

// The trials of every rung and what the rungs climbed so far found.
class Ladder {
 public:
  Ladder(std::span<const Candidate> candidates, StopFlag stop)
      : candidates_(candidates), stop_(stop) {
    rows_.resize(candidates.size());
    tbb::parallel_for(std::size_t{0}, candidates.size(),
                      [&](std::size_t i) { rows_[i] = pack_scanlines(candidates[i].image); });
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      overhead_.push_back(png_size(candidates[c].image, 0));
      for (int f = 0; f < kFilterStrategyCount; ++f) {
        trials_.push_back({c, static_cast<FilterStrategy>(f)});
      }
    }
    ranked_.resize(trials_.size());
  }

  // Ranks the trials of every rung up to `preset`, compresses the finalists of
  // all of them at their rungs' final levels, and keeps the smallest; then
  // zopfli on that one when the preset asks for it.
  std::optional<Encoding> climb_to(int preset) && {
    std::vector<Final> finals;
    for (int rung = kMinPreset; rung <= preset; ++rung) {
      const Preset& step = preset_for(rung);
      for (Ranked& ranked : rank(step)) {
        // A trial already a finalist at this level on a rung below is not
        // compressed twice: it either wins there or loses to the winner.
        if (compressed_.insert({ranked.trial, step.final_level}).second) {
          finals.push_back({ranked.trial, step.final_level, std::move(ranked.filtered)});
        }
      }
    }
    const int zopfli_iterations = preset_for(preset).zopfli_iterations;
    std::vector<std::optional<std::vector<std::uint8_t>>> zlibs =
        compress(finals, zopfli_iterations > 0);
    if (stop_requested(stop_)) return std::nullopt;

    // In ladder order, strictly smaller only: ties keep the lower rung's and
    // then the better ranked trial.
    std::optional<std::size_t> winner;
    std::size_t winner_size = kUnbounded;
    for (std::size_t i = 0; i < finals.size(); ++i) {
      if (!zlibs[i]) continue;
      const std::size_t size = zlibs[i]->size() + overhead_[trials_[finals[i].trial].candidate];
      if (size < winner_size) {
        winner = i;
        winner_size = size;
      }
    }
    Final& won = finals[winner.value()];
    const Trial& trial = trials_[won.trial];
    Encoding out{trial.candidate, trial.filter, std::move(*zlibs[*winner])};
    if (zopfli_iterations > 0 && !won.filtered.empty() && !stop_requested(stop_)) {
      const auto mib = static_cast<int>(won.filtered.size() >> 20) + 1;
      const int iterations = std::clamp(kZopfliWork / mib, 1, zopfli_iterations);
      auto zopfli = zopfli_zlib(won.filtered, iterations);
      if (zopfli.size() < out.zlib.size()) out.zlib = std::move(zopfli);
    }
    return out;
  }

 private:
  // Ranks the rung's trials cheaply; returns the best few, best first, with
  // their filtered data when it was made whole.
  std::vector<Ranked> rank(const Preset& rung) {
    const std::size_t keep = static_cast<std::size_t>(rung.finalists);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      if (ranks(rung, trials_[i].filter) && tries(rung, candidates_[trials_[i].candidate])) {
        chosen.push_back(i);
      }
    }
    std::atomic<std::size_t> best{kUnbounded};
    std::mutex mutex;
    std::vector<Ranked> top;  // sorted by (size, trial)
    auto better = [](const Ranked& a, const Ranked& b) {
      return a.size != b.size ? a.size < b.size : a.trial < b.trial;
    };
    auto enter = [&](Ranked ranked) {
      lower(best, ranked.size);
      std::lock_guard lock(mutex);
      top.insert(std::upper_bound(top.begin(), top.end(), ranked, better), std::move(ranked));
      if (top.size() > keep) top.pop_back();
    };

    tbb::parallel_for(std::size_t{0}, chosen.size(), [&](std::size_t k) {
      if (stop_requested(stop_)) return;
      const std::size_t i = chosen[k];
      RankedSize& memo = ranked_[i][static_cast<std::size_t>(rung.ranking_level)];
      if (memo.known) {
        if (memo.size) enter({i, *memo.size, {}});
        return;
      }
      memo.known = true;
      const Scanlines& candidate = rows_[trials_[i].candidate];
      const std::size_t overhead = overhead_[trials_[i].candidate];
      const std::size_t cap = slack_cap(best.load());
      if (cap <= overhead) return;
      // A sampled trial leaves `filtered` empty: a finalist filters it whole.
      std::vector<std::uint8_t> filtered;
      std::vector<std::uint8_t> sample;
      if (sampled(candidate)) {
        sample = filtered_sample(candidate, trials_[i].filter);
      } else {
        filtered = apply_filter_strategy(candidate, trials_[i].filter);
      }
      const std::span<const std::uint8_t> data = sample.empty() ? filtered : sample;
      const double scale =
          static_cast<double>(filtered_size(candidate)) / static_cast<double>(data.size());
      const std::size_t limit =
          cap == kUnbounded
              ? kUnbounded
              : static_cast<std::size_t>(static_cast<double>(cap - overhead) / scale) + 1;
      const auto zlib = Deflater(rung.ranking_level).zlib(data, limit);
      if (!zlib) return;
      const auto estimate =
          static_cast<std::size_t>(static_cast<double>(zlib->size()) * scale) + overhead;
      memo.size = estimate;
      enter({i, estimate, std::move(filtered)});
    });

    // A trial that lost to an early cap may be missing; drop whatever such a
    // trial could have displaced so that the set does not depend on timing.
    // (A trial abandoned on a rung below stays lost here: this rung ranks at
    // least the trials of that one, so its best is no larger.)
    const std::size_t cap = slack_cap(best.load());
    std::erase_if(top, [&](const Ranked& r) { return r.size > cap; });
    return top;
  }

  // Compresses every final trial whole, each capped at the smallest whole PNG
  // finished so far (a capped trial is larger than that one, so it cannot
  // win, and which trials are capped does not change the winner). Streams
  // compressed on one thread run side by side; larger ones, which
  // zlib_in_parts spreads over the pool itself, one after another, so that
  // only one large stream is held at a time. A stream is kept for zopfli
  // only when zopfli may run on it.
  std::vector<std::optional<std::vector<std::uint8_t>>> compress(std::vector<Final>& finals,
                                                                 bool zopfli) {
    std::vector<std::optional<std::vector<std::uint8_t>>> zlibs(finals.size());
    std::atomic<std::size_t> best{kUnbounded};
    auto run = [&](std::size_t i) {
      if (stop_requested(stop_)) return;
      Final& final = finals[i];
      const Trial& trial = trials_[final.trial];
      const std::size_t overhead = overhead_[trial.candidate];
      if (final.filtered.empty()) {
        final.filtered = apply_filter_strategy(rows_[trial.candidate], trial.filter);
      }
      const std::size_t cap = best.load();
      if (cap <= overhead) return;
      zlibs[i] = zlib_in_parts(final.filtered, final.level,
                               cap == kUnbounded ? kUnbounded : cap - overhead, stop_);
      if (zlibs[i]) lower(best, zlibs[i]->size() + overhead);
      if (!zopfli || final.filtered.size() > kZopfliMaxBytes) final.filtered = {};
    };
    std::vector<std::size_t> side_by_side;
    std::vector<std::size_t> in_turn;
    for (std::size_t i = 0; i < finals.size(); ++i) {
      const bool parted =
          filtered_size(rows_[trials_[finals[i].trial].candidate]) >= 2 * kMinPartBytes;
      (parted ? in_turn : side_by_side).push_back(i);
    }
    tbb::parallel_for(std::size_t{0}, side_by_side.size(),
                      [&](std::size_t k) { run(side_by_side[k]); });
    for (std::size_t i : in_turn) run(i);
    return zlibs;
  }

  std::span<const Candidate> candidates_;
  StopFlag stop_;
  std::vector<Scanlines> rows_;
  std::vector<std::size_t> overhead_;  // PNG bytes besides the zlib stream, per candidate
  std::vector<Trial> trials_;          // every candidate × every filter strategy
  std::vector<std::array<RankedSize, kLevels>> ranked_;  // per trial and ranking level
  std::set<std::pair<std::size_t, int>> compressed_;     // (trial, level) of the finals
};

}  // namespace

std::optional<Encoding> best_encoding(std::span<const Candidate> candidates, int preset,
                                      StopFlag stop) {
  return Ladder(candidates, stop).climb_to(preset);
}

}  // namespace orveth::pngopt
