// Reading one argument of a page invocation: the value under `key` of the
// argument object, converted by a checked reader of lib/json.h.
//
// Errors, the whole rejection text:
//   "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {the reader's description}"
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace orveth {

inline std::string invalid_args(std::string_view key, std::string_view command,
                                std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

template <class T>
Result<T> argument(const Json& args, std::string_view command, std::string_view key,
                   Result<T> (*reader)(const Json&)) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return make_error(invalid_args(
        key, command,
        "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto value = reader(*found);
  if (!value) return make_error(invalid_args(key, command, value.error()));
  return value;
}

}  // namespace orveth
