// Paths reach the system as C strings, which end at the first NUL. A path with
// a NUL inside names no file; handed on, it would be cut short into one that
// may well exist. Every call that takes a path refuses such a path with EINVAL.
#pragma once

#include <string_view>

namespace orveth {

inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace orveth
