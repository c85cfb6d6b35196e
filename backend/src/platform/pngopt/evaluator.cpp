#include "platform/pngopt/evaluator.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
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
// On streams this small the ranking levels often misjudge the final one, and
// a final trial costs little more than a ranked one: every trial is final.
constexpr std::size_t kTinyBytes = 1024;
// zopfli finds a few percent over libdeflate 12 where the data repeats in
// short, varied matches (text, interfaces, small images) and nothing on
// photos; its time grows with the stream, and on long runs (flat icons) one
// iteration costs more than all of optipng -o5. So its iterations follow
// both: at most kZopfliWork stream bytes × iterations, and at most
// kZopfliPerRatio × the best stream's compressed fraction; none on streams
// over kZopfliMaxBytes, nor on streams over kZopfliSmallBytes that compress
// to more than a quarter (photographs).
constexpr std::size_t kZopfliMaxBytes = std::size_t{2} << 20;
constexpr std::size_t kZopfliWork = std::size_t{2} << 20;
constexpr std::size_t kZopfliPerRatio = 32;
constexpr std::size_t kZopfliSmallBytes = std::size_t{128} << 10;
// A large stream has a slow final only when estimated to compress to at
// most 1/kFlatRatio of its size or to more than 1/kPhotoRatio (worth_final).
constexpr std::size_t kFlatRatio = 25;
constexpr std::size_t kPhotoRatio = 4;
// Filtered streams up to this size are kept from the ranking for the finals.
constexpr std::size_t kKeptBytes = std::size_t{256} << 10;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
// libdeflate's levels run from 0 to 12.
constexpr std::size_t kLevels = 13;
// A trial compressed in bands (evaluator's memory plan) runs at most this
// many side by side.
constexpr std::size_t kMaxParallelBands = 4;

struct Trial {
  std::size_t candidate;
  FilterStrategy filter;
};

struct Ranked {
  std::size_t trial;
  std::size_t size;  // estimated size of the whole PNG
};

// zopfli's iterations on a filtered stream of `bytes` that libdeflate
// compressed to `compressed`; at most `most`, 0 for none.
int zopfli_iterations_for(std::size_t bytes, std::size_t compressed, int most) {
  if (most == 0 || bytes == 0 || bytes > kZopfliMaxBytes) return 0;
  if (bytes > kZopfliSmallBytes && compressed > bytes / 4) return 0;
  const std::size_t by_work = kZopfliWork / bytes;
  const std::size_t by_ratio = kZopfliPerRatio * compressed / bytes;
  return static_cast<int>(std::min({by_work, by_ratio, static_cast<std::size_t>(most)}));
}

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

// A trial to compress whole at a final level.
struct Final {
  std::size_t trial;
  int level;
};

// The trials of every rung and what the rungs climbed so far found.
class Ladder {
 public:
  Ladder(std::span<Candidate> candidates, StopFlag stop, std::uint64_t allowance)
      : candidates_(candidates), stop_(stop), allowance_(allowance) {
    rows_.resize(candidates.size());
    tbb::parallel_for(std::size_t{0}, candidates.size(),
                      [&](std::size_t i) { rows_[i] = take_scanlines(candidates[i].image); });
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      overhead_.push_back(png_size(candidates[c].image, 0));
      for (int f = 0; f < kFilterStrategyCount; ++f) {
        trials_.push_back({c, static_cast<FilterStrategy>(f)});
      }
    }
    estimates_.resize(trials_.size());
    filtered_.resize(trials_.size());
  }

  // Ranks the trials of every rung up to `preset`, compresses the finalists of
  // all of them at their rungs' final levels, and keeps the smallest; then
  // zopfli on that one when the preset asks for it.
  std::optional<Encoding> climb_to(int preset) && {
    estimate(preset);
    std::vector<Final> finals;
    std::set<std::pair<std::size_t, int>> compressed;
    for (int rung = kMinPreset; rung <= preset; ++rung) {
      const Preset& step = preset_for(rung);
      for (const Ranked& ranked : rank(step)) {
        if (!worth_final(step, ranked)) continue;
        // A trial already a finalist at this level on a rung below is not
        // compressed twice: it either wins there or loses to the winner.
        if (compressed.insert({ranked.trial, step.final_level}).second) {
          finals.push_back({ranked.trial, step.final_level});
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
    const Trial& trial = trials_[finals[winner.value()].trial];
    const std::vector<std::uint8_t>& filtered = filtered_[finals[*winner].trial];
    Encoding out{trial.candidate, trial.filter, std::move(*zlibs[*winner])};
    const int iterations = zopfli_iterations_for(filtered.size(), out.zlib.size(),
                                                 zopfli_iterations);
    if (iterations > 0 && !stop_requested(stop_)) {
      auto zopfli = zopfli_zlib(filtered, iterations);
      if (zopfli.size() < out.zlib.size()) out.zlib = std::move(zopfli);
    }
    return out;
  }

 private:
  // Whether the rung's final is worth its time on a finalist. libdeflate's
  // near-optimal levels take 0.05 to 0.35 s per MiB of stream (level 9: 0.01
  // to 0.2) for 3 to 10 % fewer bytes than level 9. Past the rung's large
  // stream size the final runs only where the ranking expects the stream to
  // compress to at most 1/kFlatRatio of its size (flat artwork: those levels
  // at their cheapest per byte) or to more than 1/kPhotoRatio (photographs:
  // the most bytes saved per second); textured artwork in between keeps its
  // level 9 final.
  bool worth_final(const Preset& rung, const Ranked& ranked) const {
    const std::size_t bytes = filtered_size(rows_[trials_[ranked.trial].candidate]);
    if (rung.large_stream_bytes == 0 || bytes <= rung.large_stream_bytes) return true;
    const std::size_t overhead = overhead_[trials_[ranked.trial].candidate];
    const std::size_t compressed = ranked.size - std::min(ranked.size, overhead);
    return compressed * kFlatRatio <= bytes || compressed * kPhotoRatio > bytes;
  }

  // Estimates the whole PNG of every trial the rungs up to `preset` rank, at
  // every ranking level they rank it at: each trial is filtered once (or
  // sampled, when large) and that data compressed at each of its levels.
  void estimate(int preset) {
    std::vector<std::uint32_t> levels(trials_.size(), 0);  // bit L: ranked at level L
    for (int rung = kMinPreset; rung <= preset; ++rung) {
      const Preset& step = preset_for(rung);
      for (std::size_t i = 0; i < trials_.size(); ++i) {
        if (ranks(step, trials_[i].filter) && tries(step, candidates_[trials_[i].candidate])) {
          levels[i] |= 1u << step.ranking_level;
        }
      }
    }
    tbb::parallel_for(std::size_t{0}, trials_.size(), [&](std::size_t i) {
      if (levels[i] == 0 || stop_requested(stop_)) return;
      const Scanlines& candidate = rows_[trials_[i].candidate];
      std::vector<std::uint8_t> data = sampled(candidate)
                                           ? filtered_sample(candidate, trials_[i].filter)
                                           : apply_filter_strategy(candidate, trials_[i].filter);
      const double scale =
          static_cast<double>(filtered_size(candidate)) / static_cast<double>(data.size());
      for (std::size_t level = 0; level < kLevels; ++level) {
        if ((levels[i] >> level & 1) == 0) continue;
        const auto zlib = Deflater(static_cast<int>(level)).zlib(data, kUnbounded);
        if (!zlib) continue;
        estimates_[i][level] = static_cast<std::size_t>(static_cast<double>(zlib->size()) * scale) +
                               overhead_[trials_[i].candidate];
      }
      // A small stream is kept for the final round rather than filtered again.
      if (data.size() == filtered_size(candidate) && data.size() <= kKeptBytes) {
        filtered_[i] = std::move(data);
      }
    });
  }

  // The rung's best few trials by their estimates at its ranking level, best
  // first; none further than the slack above the best. All of its trials on
  // tiny streams.
  std::vector<Ranked> rank(const Preset& rung) const {
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      const std::size_t size = estimates_[i][static_cast<std::size_t>(rung.ranking_level)];
      if (size != 0 && ranks(rung, trials_[i].filter) &&
          tries(rung, candidates_[trials_[i].candidate])) {
        ranked.push_back({i, size});
      }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      return a.size != b.size ? a.size < b.size : a.trial < b.trial;
    });
    if (ranked.empty()) return ranked;
    const std::size_t cap = slack_cap(ranked.front().size);
    std::vector<Ranked> finals;
    for (std::size_t k = 0; k < ranked.size(); ++k) {
      const bool tiny = filtered_size(rows_[trials_[ranked[k].trial].candidate]) <= kTinyBytes;
      const bool best = k < static_cast<std::size_t>(rung.finalists) && ranked[k].size <= cap;
      if (tiny || best) finals.push_back(ranked[k]);
    }
    return finals;
  }

  // Compresses every final trial whole, each capped at the smallest whole PNG
  // finished so far (a capped trial is larger than that one, so it cannot
  // win, and which trials are capped does not change the winner). A trial
  // final at several levels is filtered once. Streams compressed on one
  // thread run side by side; larger ones, which zlib_in_parts spreads over
  // the pool itself, one trial after another, so that only one large stream
  // is held at a time. A stream is kept for zopfli only when zopfli may run
  // on it.
  std::vector<std::optional<std::vector<std::uint8_t>>> compress(const std::vector<Final>& finals,
                                                                 bool zopfli) {
    std::vector<std::optional<std::vector<std::uint8_t>>> zlibs(finals.size());
    std::atomic<std::size_t> best{kUnbounded};
    auto filter = [&](std::size_t trial) {
      if (filtered_[trial].empty() && !stop_requested(stop_)) {
        filtered_[trial] = apply_filter_strategy(rows_[trials_[trial].candidate],
                                                 trials_[trial].filter);
      }
    };
    auto release = [&](std::size_t trial) {
      if (!zopfli || filtered_[trial].size() > kZopfliMaxBytes) filtered_[trial] = {};
    };
    auto run = [&](std::size_t i) {
      if (stop_requested(stop_)) return;
      const Final& final = finals[i];
      const std::size_t overhead = overhead_[trials_[final.trial].candidate];
      const std::size_t cap = best.load();
      if (cap <= overhead) return;
      zlibs[i] = zlib_in_parts(filtered_[final.trial], final.level,
                               cap == kUnbounded ? kUnbounded : cap - overhead, stop_);
      if (zlibs[i]) lower(best, zlibs[i]->size() + overhead);
    };
    std::vector<std::size_t> side_by_side;
    std::vector<std::size_t> in_turn;
    std::set<std::size_t> small_trials;
    for (std::size_t i = 0; i < finals.size(); ++i) {
      const std::size_t trial = finals[i].trial;
      const bool parted = filtered_size(rows_[trials_[trial].candidate]) >= 2 * kMinPartBytes;
      (parted ? in_turn : side_by_side).push_back(i);
      if (!parted) small_trials.insert(trial);
    }
    const std::vector<std::size_t> to_filter(small_trials.begin(), small_trials.end());
    tbb::parallel_for(std::size_t{0}, to_filter.size(),
                      [&](std::size_t k) { filter(to_filter[k]); });
    tbb::parallel_for(std::size_t{0}, side_by_side.size(),
                      [&](std::size_t k) { run(side_by_side[k]); });
    for (std::size_t trial : to_filter) release(trial);
    // The trial with the highest final level first, as it likely wins and so
    // caps the others from the start; each trial's levels highest first.
    std::map<std::size_t, int> top_level;
    for (std::size_t i : in_turn) {
      int& top = top_level[finals[i].trial];
      top = std::max(top, finals[i].level);
    }
    std::sort(in_turn.begin(), in_turn.end(), [&](std::size_t a, std::size_t b) {
      const Final& x = finals[a];
      const Final& y = finals[b];
      const int top_x = top_level[x.trial];
      const int top_y = top_level[y.trial];
      if (top_x != top_y) return top_x > top_y;
      if (x.trial != y.trial) return x.trial < y.trial;
      return x.level > y.level;
    });
    for (std::size_t k = 0; k < in_turn.size(); ++k) {
      const std::size_t trial = finals[in_turn[k]].trial;
      if (const std::optional<Bands> bands = bands_for(trial)) {
        run_in_bands(finals[in_turn[k]], *bands, best, zlibs[in_turn[k]]);
        drop_beaten(finals, zlibs, best.load());
        continue;
      }
      filter(trial);
      run(in_turn[k]);
      if (k + 1 == in_turn.size() || finals[in_turn[k + 1]].trial != trial) release(trial);
      drop_beaten(finals, zlibs, best.load());
    }
    return zlibs;
  }

  // Lets go of the streams larger than the smallest whole PNG so far: they
  // cannot win, and a large image's streams are large.
  void drop_beaten(const std::vector<Final>& finals,
                   std::vector<std::optional<std::vector<std::uint8_t>>>& zlibs,
                   std::size_t best) const {
    for (std::size_t i = 0; i < finals.size(); ++i) {
      if (zlibs[i] && zlibs[i]->size() + overhead_[trials_[finals[i].trial].candidate] > best) {
        zlibs[i].reset();
      }
    }
  }

  // A large final compression holds the trial's whole filtered stream and,
  // for each part compressed side by side, libdeflate's output room and the
  // part's compressed copy: up to about three times the stream in all.
  static constexpr std::uint64_t kWholeStreamFactor = 3;

  struct Bands {
    std::size_t rows;     // rows per band
    std::size_t count;    // bands in all
    std::size_t at_once;  // bands made and compressed side by side
  };

  // Nothing when the trial's whole stream and its parts fit the allowance
  // beside the scanlines (any image but a huge one); else the bands that do.
  std::optional<Bands> bands_for(std::size_t trial) const {
    std::uint64_t held = 0;
    for (const Scanlines& rows : rows_) held += rows.bytes.capacity();
    for (const std::vector<std::uint8_t>& kept : filtered_) held += kept.capacity();
    const Scanlines& rows = rows_[trials_[trial].candidate];
    const std::uint64_t whole = filtered_size(rows);
    if (held + kWholeStreamFactor * whole <= allowance_) return std::nullopt;
    // Each band in flight holds its filtered rows, libdeflate's output room
    // and its compressed copy. As many bands of 4 MiB or more side by side as
    // fit (one at least), and bands of at least kMinPartBytes even where
    // nothing is left (the scanlines alone fill the allowance).
    const std::uint64_t room = allowance_ > held ? allowance_ - held : 0;
    const std::size_t at_once = std::clamp<std::size_t>(
        room / (kWholeStreamFactor * 4 * kMinPartBytes), 1, kMaxParallelBands);
    const std::uint64_t band_bytes =
        std::max<std::uint64_t>(room / (kWholeStreamFactor * at_once), kMinPartBytes);
    const std::size_t line = rows.row_bytes + 1;
    const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / line);
    return Bands{band_rows, (rows.height + band_rows - 1) / band_rows, at_once};
  }

  // The final compression of a trial too large to filter whole within the
  // allowance (only a huge image): filtered and compressed a band of rows at
  // a time. The bands are compressed apart, which costs a few bytes each,
  // and brute force weighs each band's first rows without the rows above.
  void run_in_bands(const Final& final, const Bands& bands, std::atomic<std::size_t>& best,
                    std::optional<std::vector<std::uint8_t>>& zlib) {
    if (stop_requested(stop_)) return;
    const Trial& trial = trials_[final.trial];
    const Scanlines& rows = rows_[trial.candidate];
    const std::size_t overhead = overhead_[trial.candidate];
    const std::size_t cap = best.load();
    if (cap <= overhead) return;
    const PartMaker band = [&](std::size_t i) {
      const std::size_t first = i * bands.rows;
      return apply_filter_strategy(rows, trial.filter,
                                   {first, std::min<std::size_t>(rows.height, first + bands.rows)});
    };
    zlib = zlib_of_parts(bands.count, band, bands.at_once, final.level,
                         cap == kUnbounded ? kUnbounded : cap - overhead, stop_);
    if (zlib) lower(best, zlib->size() + overhead);
  }

  std::span<const Candidate> candidates_;
  StopFlag stop_;
  std::uint64_t allowance_;
  std::vector<Scanlines> rows_;
  std::vector<std::size_t> overhead_;  // PNG bytes besides the zlib stream, per candidate
  std::vector<Trial> trials_;          // every candidate × every filter strategy
  // Per trial and ranking level: the estimated whole PNG, 0 when not ranked.
  std::vector<std::array<std::size_t, kLevels>> estimates_;
  // Per trial: its whole filtered stream while a final compression needs it.
  std::vector<std::vector<std::uint8_t>> filtered_;
};

}  // namespace

std::optional<Encoding> best_encoding(std::span<Candidate> candidates, int preset, StopFlag stop,
                                      std::uint64_t allowance) {
  return Ladder(candidates, stop, allowance).climb_to(preset);
}

}  // namespace orveth::pngopt
