// Fills the "{}" placeholders of a message text, in order: the one way every
// module turns its fixed texts into messages. A placeholder left without a
// value stays as written; values beyond the placeholders are ignored.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orveth {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (value != values.end() && pattern.compare(i, 2, "{}") == 0) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace orveth
