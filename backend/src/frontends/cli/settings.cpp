/*
 * Copies the command line's option controls into the options a batch runs with, leaving both
 * resize bounds unset unless the resize mode is other than none.
 */
#include "frontends/cli/settings.h"

namespace orveth::cli {

OptimizeOptions to_optimize_options(const Controls& controls) {
  OptimizeOptions options;
  options.format = controls.format;
  options.quality = controls.quality;
  options.resize_mode = controls.resize_mode;
  if (controls.resize_mode != ResizeMode::None) {
    options.max_width = controls.max_width;
    options.max_height = controls.max_height;
  }
  options.png_opt_level = controls.png_opt_level;
  options.strip_metadata = controls.strip_metadata;
  return options;
}

}  // namespace orveth::cli
