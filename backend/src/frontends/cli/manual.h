// orveth-cli's manual: one text, shown by --help and turned into the man page
// orveth-cli(1) at build time, so the two never drift apart.
#pragma once

#include <string>

namespace orveth::cli {

// The manual for a terminal: section titles flush left, text indented and
// wrapped to 80 columns.
std::string manual_text();

// The same manual as a man page (roff, the man(7) macros).
std::string manual_roff();

}  // namespace orveth::cli
