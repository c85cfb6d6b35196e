#include "app/permissions.h"

#include "app/app_messages.h"
#include "lib/fill.h"

namespace orveth::app {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::optional<ShellCommand> parse_shell_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return ShellCommand{name.substr(0, bar), name.substr(bar + 1)};
}

PermissionSet::PermissionSet(std::string_view window,
                             std::span<const config::PermissionGrant> grants)
    : window_(window) {
  for (const config::PermissionGrant& grant : grants) {
    for (std::string_view command : grant.commands) {
      granted_.emplace(std::string(grant.component), std::string(command));
    }
  }
}

bool PermissionSet::allows(std::string_view window, const ShellCommand& call) const {
  return window == window_ &&
         granted_.contains({std::string(call.component), std::string(call.command)});
}

std::string refused_text(const ShellCommand& call, std::string_view window) {
  return fill(kNotAllowed, {call.component, call.command, window});
}

std::string not_supported_text(const ShellCommand& call) {
  return fill(kNotSupported, {call.component, call.command, config::kProductName});
}

}  // namespace orveth::app
