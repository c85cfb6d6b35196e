// UTF-8 text from arbitrary bytes: every invalid byte sequence replaced by
// U+FFFD, one replacement per maximal invalid subpart (the Unicode standard's
// recommended practice, and what browsers do).
#pragma once

#include <string>
#include <string_view>

namespace orveth {

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace orveth
