// One message from the page to the shell, as the page's script object posts
// it (JSON text):
//   {"kind": "ready"}                                   the page has loaded
//   {"kind": "invoke", "cmd": "name", "args": value}    a command call ("args" may be left out)
//
// The text goes through the one bounded JSON reader (lib/json.h), so a page
// cannot send more than its size or nesting limits. Error: "malformed message
// from the page", followed by ": {the reader's words}" when the text is not
// JSON the reader accepts.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace orveth::app {

struct PageMessage {
  enum class Kind { ready, invoke };
  Kind kind = Kind::ready;
  std::string cmd;                // invoke only
  Json args = Json::object();     // invoke only
};

Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace orveth::app
