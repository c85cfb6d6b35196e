// One input line of the headless host: {"id": any, "cmd": "name", "args": {…}}.
// "id" may be any JSON value (null when absent); "args" may be left out.
//
// Errors say why the line is not a request: "not a JSON value: {parser's
// words}", "a request must be a JSON object", "`cmd` must be a string",
// "`args` must be an object".
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace orveth::stdio_host {

struct RequestLine {
  Json id;
  std::string cmd;
  Json args;
};

// Errors say why the line is not a request, e.g. "`cmd` must be a string".
Result<RequestLine> parse_request_line(std::string_view line);

}  // namespace orveth::stdio_host
