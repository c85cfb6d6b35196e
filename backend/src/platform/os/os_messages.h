// The operating-system layer's message texts, in one place; "{}" marks a
// placeholder, filled with fill() from lib/fill.h.
#pragma once

#include <string_view>

namespace orveth::os {

// A folder reached again below itself: the path walked, the ancestor's path.
inline constexpr std::string_view kWalkLoopError =
    "File system loop found: {} points to an ancestor {}";

}  // namespace orveth::os
