// Reading one argument of a page invocation: the value under `key` of the
// argument object, converted by a checked reader of lib/json.h. The
// dispatcher's commands and the shell components read their arguments here.
//
// Errors, the whole rejection text (dispatch_messages.h):
//   "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {the reader's description}"
#pragma once

#include <optional>
#include <string_view>

#include "dispatch/dispatch_messages.h"
#include "lib/fill.h"
#include "lib/json.h"
#include "lib/result.h"

namespace orveth {

template <class T>
Result<T> argument(const Json& args, std::string_view command, std::string_view key,
                   Result<T> (*reader)(const Json&)) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return make_error(fill(kInvalidArgs, {key, command, fill(kMissingKey, {command, key})}));
  }
  auto value = reader(*found);
  if (!value) return make_error(fill(kInvalidArgs, {key, command, value.error()}));
  return value;
}

// An argument that may be left out: nullopt when the argument object lacks
// `key` or holds null there (or is not an object at all).
template <class T>
Result<std::optional<T>> optional_argument(const Json& args, std::string_view command,
                                           std::string_view key,
                                           Result<T> (*reader)(const Json&)) {
  if (!args.is_object()) return std::optional<T>();
  auto value = read_optional_field(args, key, reader);
  if (!value) return make_error(fill(kInvalidArgs, {key, command, value.error()}));
  return value;
}

}  // namespace orveth
