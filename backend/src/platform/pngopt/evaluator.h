// Chooses the smallest encoding among the candidates and filter strategies a
// preset allows.
//
// A cheap trial (the preset's ranking level) ranks every candidate × filter
// pair; only the best few are compressed again at the final level, and with
// zopfli when the preset asks for it. Trials run in parallel on the TBB pool.
// Every compression is capped at the best size known so far, so a losing
// trial stops early. The result is deterministic: ties go to the earlier
// candidate and filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pngopt/filters.h"
#include "platform/pngopt/image.h"
#include "platform/pngopt/presets.h"

namespace orveth::pngopt {

struct Encoding {
  std::size_t candidate = 0;  // index into the candidates
  FilterStrategy filter = FilterStrategy::None;
  std::vector<std::uint8_t> zlib;
};

// `candidates` must not be empty.
Encoding best_encoding(std::span<const Image> candidates, const Preset& preset);

}  // namespace orveth::pngopt
