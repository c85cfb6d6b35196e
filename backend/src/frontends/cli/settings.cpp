#include "frontends/cli/settings.h"

namespace orveth::cli {

std::optional<Controls> preset_controls(std::string_view name) {
  if (name == "web") {
    return Controls{OutputFormat::Webp,  80,  ResizeMode::FitWithin, 1920, 1920,
                    PngOptLevel::Medium, true};
  }
  if (name == "email") {
    return Controls{OutputFormat::Jpg,   75,  ResizeMode::FitWithin, 1600, 1600,
                    PngOptLevel::Medium, true};
  }
  if (name == "archive") {
    return Controls{OutputFormat::Keep, 95, ResizeMode::None, 1920, 1080, PngOptLevel::Max, false};
  }
  return std::nullopt;
}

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
