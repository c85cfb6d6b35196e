// Chooses the smallest encoding of the candidates at a preset.
//
// The presets are climbed from 0 up to the one asked for. Each rung ranks its
// candidate × filter trials cheaply (its ranking level) and names the best few
// as finalists at its final level; the finalists of every rung are compressed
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
// to `preset` try; `preset` lies in kMinPreset..kMaxPreset. Nothing when
// `stop` was set before the trials ended (each trial looks before it starts).
std::optional<Encoding> best_encoding(std::span<const Candidate> candidates, int preset,
                                      StopFlag stop);

}  // namespace orveth::pngopt
