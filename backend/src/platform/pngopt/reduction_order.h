// The one place that decides which reductions run, in which order, and which
// reduced images go on to be compressed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pngopt/image.h"
#include "platform/pngopt/presets.h"

namespace orveth::pngopt {

struct Candidate {
  Image image;
  // Tried only by the presets that ask for the co-occurrence palette order.
  bool cooccurrence_palette = false;
};

// The candidates worth a trial at `preset` or any preset below it, the most
// reduced first; never empty. They are made within `allowance` bytes held at
// once, the image itself included: a copy that would not fit beside the image
// replaces it or is left out.
std::vector<Candidate> reduced_candidates(Image image, const Preset& preset,
                                          std::uint64_t allowance);

// Whether `preset` tries `candidate`.
constexpr bool tries(const Preset& preset, const Candidate& candidate) {
  return !candidate.cooccurrence_palette || preset.cooccurrence_palette;
}

}  // namespace orveth::pngopt
