// The permission set: which shell commands ("plugin:dialog|open") the page may
// call, and from which window. The program's own commands (add_paths, …) are
// not shell commands and are not checked here.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lib/config.h"

namespace orveth::app {

// A page invocation addressed to a shell component: "plugin:NAME|COMMAND".
struct ShellCommand {
  std::string_view component;
  std::string_view command;
};

// The component and command of `name`, or nullopt when `name` is not of the
// form "plugin:NAME|COMMAND" (then it is one of the program's own commands).
// Both parts must be non-empty; "plugin:" alone, or a name without "|", is not
// a shell command either.
std::optional<ShellCommand> parse_shell_command(std::string_view name);

class PermissionSet {
 public:
  PermissionSet(std::string_view window, std::span<const config::PermissionGrant> grants);

  bool allows(std::string_view window, const ShellCommand& call) const;

 private:
  std::string window_;
  std::set<std::pair<std::string, std::string>> granted_;
};

// The page's set, for window `config::kPermissionWindow`: the configuration's
// grants for the program's own components, and the shell's default window set
// (application, events, images, menus, paths, resources, tray, web view,
// window), which is granted although this program builds none of it, so that
// those commands answer not_supported_text rather than refused_text.
PermissionSet page_permissions();

// "{component}.{command} not allowed on window {window}"
std::string refused_text(const ShellCommand& call, std::string_view window);
// "{component}.{command} is not supported by Orveth": granted, but this
// program does not implement it.
std::string not_supported_text(const ShellCommand& call);

}  // namespace orveth::app
