// The operating-system layer's message texts, in one place; "{}" marks a
// placeholder, filled with fill() from lib/fill.h.
#pragma once

#include <string_view>

namespace orveth::os {

// The system's description of an error number, then the number:
// "No such file or directory (os error 2)".
inline constexpr std::string_view kOsError = "{} (os error {})";
// A folder reached again below itself: the path walked, the ancestor's path.
inline constexpr std::string_view kWalkLoopError =
    "File system loop found: {} points to an ancestor {}";

}  // namespace orveth::os
