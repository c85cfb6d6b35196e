/*
 * Turns one page message into a ready or invoke PageMessage, refusing any other shape with
 * kMalformedPageMessage.
 */
#include "app/page_message.h"

#include <utility>

#include "app/app_messages.h"

namespace orveth::app {

Result<PageMessage> parse_page_message(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed) return make_error(std::string(kMalformedPageMessage) + ": " + parsed.error());
  Json& message = *parsed;
  // find is only called on an object; any other JSON value is treated as lacking "kind".
  const auto kind = message.is_object() ? message.find("kind") : message.end();
  if (!message.is_object() || kind == message.end()) {
    return make_error(std::string(kMalformedPageMessage));
  }
  // A ready message ignores every other key.
  if (*kind == "ready") return PageMessage{};
  const auto cmd = message.find("cmd");
  if (*kind != "invoke" || cmd == message.end() || !cmd->is_string()) {
    return make_error(std::string(kMalformedPageMessage));
  }
  // args is an empty object when the key is left out; when present it is moved in unchanged,
  // whatever its JSON type.
  PageMessage invoke{PageMessage::Kind::invoke, cmd->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end()) {
    invoke.args = std::move(*args);
  }
  return invoke;
}

}  // namespace orveth::app
