// The output settings of one run, from the option controls (lib/presets.h)
// as the command line set them.
#pragma once

#include "lib/presets.h"
#include "lib/records.h"

namespace orveth::cli {

// The options a batch gets: both dimensions null when the mode is "none".
OptimizeOptions to_optimize_options(const Controls& controls);

}  // namespace orveth::cli
