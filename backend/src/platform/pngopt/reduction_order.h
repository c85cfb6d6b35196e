// The one place that decides which reductions run, in which order, and which
// reduced images go on to be compressed.
#pragma once

#include <vector>

#include "platform/pngopt/image.h"
#include "platform/pngopt/presets.h"

namespace orveth::pngopt {

// The candidates worth a trial, the most reduced first; never empty.
std::vector<Image> reduced_candidates(Image image, const Preset& preset);

}  // namespace orveth::pngopt
