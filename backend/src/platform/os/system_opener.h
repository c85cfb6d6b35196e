// The system's opener: the program that shows a folder in the file manager and
// opens an address with the user's handler for it. Named by absolute path, so
// the program started never depends on PATH.
#pragma once

#include <string_view>

namespace orveth::os {

constexpr std::string_view system_opener() {
#if defined(__APPLE__)
  return "/usr/bin/open";
#else
  return "/usr/bin/xdg-open";
#endif
}

}  // namespace orveth::os
