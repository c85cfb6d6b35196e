// Paths as text for the page: UTF-8, with every invalid byte sequence replaced
// by U+FFFD (one replacement per maximal invalid subpart, as the Unicode
// standard recommends).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orveth::os {

std::string utf8_lossy(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

bool is_valid_utf8(std::string_view bytes);

}  // namespace orveth::os
