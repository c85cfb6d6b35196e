// The dispatcher's rejection texts, in one place; "{}" marks a placeholder,
// filled with fill() from lib/fill.h.
#pragma once

#include <string_view>

namespace orveth {

// The command's name.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
// The argument's key, the command's name, and why the argument was refused.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
// The detail of kInvalidArgs for an absent argument: the command, the key.
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";

}  // namespace orveth
