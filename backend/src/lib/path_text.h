// Paths as text. In records (JSON) a path travels as path_text: UTF-8 that
// maps back to the path's exact bytes with path_from_text (utf8.h's escaped
// form: a valid UTF-8 path is its own text; a byte of an invalid sequence is a
// NUL and two hex digits, which no real path can hold). To show a path to a
// person, path_display: invalid sequences replaced by U+FFFD. Nothing is ever
// opened or written by its displayed name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/utf8.h"

namespace orveth {

inline std::string path_text(const std::filesystem::path& path) {
  return utf8_escaped(path.native());
}

inline std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(utf8_unescaped(text));
}

inline std::string path_display(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace orveth
