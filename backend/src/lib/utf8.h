// UTF-8 text from arbitrary bytes: every invalid byte sequence replaced by
// U+FFFD, one replacement per maximal invalid subpart (the Unicode standard's
// recommended practice, and what browsers do).
#pragma once

#include <string>
#include <string_view>

namespace orveth {

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// UTF-8 text that maps back to the exact bytes: valid sequences stay as they
// are, and each byte of an invalid one becomes U+0000 followed by its two
// lower-case hex digits ("caf\xE9" gives "caf\0e9"). Meant for bytes that
// never hold a NUL (paths): there every NUL in the text starts an escape, so
// no text is ambiguous. utf8_unescaped is the inverse; a NUL not followed by
// two hex digits stays a NUL.
std::string utf8_escaped(std::string_view bytes);
std::string utf8_unescaped(std::string_view text);

}  // namespace orveth
