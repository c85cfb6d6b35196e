// The product's presets and the ranges of its options, in one table: the
// command line reads it, and the build generates the page's copy from it
// (presets.js), so the window and orveth-cli never disagree.
//
// A preset sets the whole row of option controls. The width and height keep
// their values whatever the resize mode, as the page's fields do; they reach a
// batch only when it resizes. The names of formats, resize modes and PNG
// levels are the records' own (lib/records.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/records.h"

namespace orveth {

// The option controls of the page, with the values they start with.
struct Controls {
  OutputFormat format = OutputFormat::Keep;
  std::uint8_t quality = 80;
  ResizeMode resize_mode = ResizeMode::None;
  std::uint32_t max_width = 1920;
  std::uint32_t max_height = 1080;
  PngOptLevel png_opt_level = PngOptLevel::Medium;
  bool strip_metadata = true;
};

struct Preset {
  std::string_view name;
  Controls controls;
};

// A range of whole numbers, both ends included.
struct Range {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

inline constexpr Range kQualityRange{1, 100};
// Of the resize box's width and height.
inline constexpr Range kSideRange{1, 16384};

// "web", "email" and "archive", in the order they are offered.
std::span<const Preset> presets();

// The preset of that name; nullptr for any other name.
const Preset* find_preset(std::string_view name);

}  // namespace orveth
