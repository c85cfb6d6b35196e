// Paths as text for the page: UTF-8, with every invalid byte sequence replaced
// by U+FFFD.
#pragma once

#include <filesystem>
#include <string>

#include "lib/utf8.h"

namespace orveth {

inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace orveth
