// Chooses the smallest encoding of the candidates at a preset.
//
// The presets are climbed from 0 up to the one asked for. Each rung ranks its
// candidate × filter trials cheaply (its ranking level) and names the best few
// as finalists at its final level (a rung may leave a large stream out, see
// Preset::large_stream_bytes); the finalists of every rung are compressed
// whole and the smallest kept, then zopfli runs on it when the preset asks
// for it. Every lower preset's choice is in that final round, so a higher
// preset never returns more bytes than a lower one. Sizes compared are whole
// PNG files, so an indexed candidate's PLTE and tRNS count against it. Work
// the rungs share is done once: each trial is filtered once for all ranking
// levels and once for all its final levels (once for both when its stream is
// small), and a trial ranked or compressed at a level already tried is not
// tried again.
//
// Trials run in parallel on the TBB pool. Every final compression is capped at
// the smallest whole file finished so far, so a losing trial is dropped (a
// large one, compressed in parts, stops once its parts exceed the cap; large
// ones run the highest final level first, the likely winner). The
// result is deterministic: ties go to the lower rung, then to the better
// ranked trial, then to the earlier candidate and filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/stop_flag.h"
#include "platform/pngopt/filters.h"
#include "platform/pngopt/reduction_order.h"

namespace orveth::pngopt {

struct Encoding {
  std::size_t candidate = 0;  // index into the candidates
  FilterStrategy filter = FilterStrategy::None;
  std::vector<std::uint8_t> zlib;
};

// `candidates` must not be empty and must hold every candidate the presets up
// to `preset` try; `preset` lies in kMinPreset..kMaxPreset. Their pixel data
// is taken (packed into scanlines), their headers left for write_png. Nothing
// when `stop` was set before the trials ended (each trial looks before it
// starts).
//
// Memory: the scanlines and the trials' buffers stay within `allowance`
// bytes. Ranking holds a small sample per trial running; a final compression
// of a large trial holds its whole filtered stream and its parts, except
// where that would not fit beside the scanlines (a huge image): then it is
// filtered and compressed a band of rows at a time, as many bands side by
// side as fit.
std::optional<Encoding> best_encoding(std::span<Candidate> candidates, int preset, StopFlag stop,
                                      std::uint64_t allowance);

}  // namespace orveth::pngopt
