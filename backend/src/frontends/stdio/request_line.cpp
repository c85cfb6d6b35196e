/*
 * Checks one line in a fixed order (valid JSON, an object, a string cmd, then args) and returns
 * the message for the first check that fails.
 */
#include "frontends/stdio/request_line.h"

namespace orveth::stdio_host {
namespace {

constexpr std::string_view kNotJson = "not a JSON value: ";
constexpr std::string_view kNotObject = "a request must be a JSON object";
constexpr std::string_view kBadCmd = "`cmd` must be a string";
constexpr std::string_view kBadArgs = "`args` must be an object";

}  // namespace

Result<RequestLine> parse_request_line(std::string_view line) {
  Result<Json> parsed = parse_json(line);
  if (!parsed) return make_error(std::string(kNotJson) + parsed.error());
  Json value = std::move(parsed).value();
  if (!value.is_object()) return make_error(std::string(kNotObject));
  const auto cmd = value.find("cmd");
  // cmd is checked before args, so a line wrong in both reports the cmd error.
  if (cmd == value.end() || !cmd->is_string()) return make_error(std::string(kBadCmd));
  RequestLine request;
  request.cmd = cmd->get<std::string>();
  // A missing id leaves request.id at its default value, which the replies echo back.
  if (const auto id = value.find("id"); id != value.end()) request.id = std::move(*id);
  const auto args = value.find("args");
  // A missing args becomes {}, so a dispatched command always receives an object; args given as
  // null or an array is refused.
  if (args == value.end()) {
    request.args = Json::object();
  } else if (args->is_object()) {
    request.args = std::move(*args);
  } else {
    return make_error(std::string(kBadArgs));
  }
  return request;
}

}  // namespace orveth::stdio_host
