/*
 * Holds the fixed preset table and finds presets by exact name.
 */
#include "lib/presets.h"

namespace orveth {
namespace {

// Each row gives the Controls fields in declaration order: format, quality, resize mode, width,
// height, PNG level, strip metadata.
constexpr Preset kPresets[] = {
    {"web", {OutputFormat::Webp, 80, ResizeMode::FitWithin, 1920, 1920, PngOptLevel::Medium, true}},
    {"email",
     {OutputFormat::Jpg, 75, ResizeMode::FitWithin, 1600, 1600, PngOptLevel::Medium, true}},
    {"archive", {OutputFormat::Keep, 95, ResizeMode::None, 1920, 1080, PngOptLevel::Max, false}},
};

}  // namespace

std::span<const Preset> presets() {
  return kPresets;
}

const Preset* find_preset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

}  // namespace orveth
