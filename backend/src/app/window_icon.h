// The window's default icon, carried in the executable: decoded from
// backend/icons/32x32.png when the program is built (tools/icon_gen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orveth::app {

inline constexpr std::size_t kWindowIconSide = 32;

// 32×32 pixels, RGBA, rows top to bottom.
std::span<const std::uint8_t, kWindowIconSide * kWindowIconSide * 4> window_icon_rgba();

}  // namespace orveth::app
