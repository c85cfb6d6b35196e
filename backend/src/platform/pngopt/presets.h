// What each preset 0..6 tries (the table itself is in presets.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pngopt/filters.h"

namespace orveth::pngopt {

struct Preset {
  std::uint16_t ranking_filters;  // bit i set: FilterStrategy i is ranked
  int ranking_level;              // libdeflate level of the cheap ranking trials
  int finalists;                  // best ranked trials recompressed at final_level
  int final_level;                // libdeflate level of the final trials
  // 0, or the filtered stream size above which a finalist gets this rung's
  // final only when its ranking expects it to compress to a few percent or
  // to over a quarter (evaluator.cpp): a slow final costs time by the
  // stream's size.
  std::size_t large_stream_bytes;
  int zopfli_iterations;      // 0: no zopfli; else zopfli on the best found
  bool cooccurrence_palette;  // also try the co-occurrence palette order
};

// `level` must lie in kMinPreset..kMaxPreset.
const Preset& preset_for(int level);

constexpr bool ranks(const Preset& preset, FilterStrategy filter) {
  return (preset.ranking_filters >> static_cast<int>(filter) & 1) != 0;
}

}  // namespace orveth::pngopt
