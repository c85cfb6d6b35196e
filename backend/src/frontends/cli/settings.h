// The output settings of one run, as the page's option controls hold them,
// with the page's defaults and its three presets.
//
// A preset sets a whole row of controls; options given afterwards change
// single controls. The width and height fields keep their values whatever the
// resize mode, as on the page, and reach the batch only when it resizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/records.h"

namespace orveth::cli {

struct Controls {
  OutputFormat format = OutputFormat::Keep;
  std::uint8_t quality = 80;
  ResizeMode resize_mode = ResizeMode::None;
  std::uint32_t max_width = 1920;
  std::uint32_t max_height = 1080;
  PngOptLevel png_opt_level = PngOptLevel::Medium;
  bool strip_metadata = true;
};

// The row of "web", "email" or "archive"; nullopt for any other name.
std::optional<Controls> preset_controls(std::string_view name);

// The options a batch gets: both dimensions null when the mode is "none".
OptimizeOptions to_optimize_options(const Controls& controls);

}  // namespace orveth::cli
