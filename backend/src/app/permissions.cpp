/*
 * Parses shell command names, keeps the (component, command) pairs granted to one window, and
 * builds the page's set from the configuration's grants plus a built-in default list. Routing
 * calls parse_shell_command first and then allows; refused_text and not_supported_text word the
 * two kinds of rejection.
 */
#include "app/permissions.h"

#include <algorithm>
#include <vector>

#include "app/app_messages.h"
#include "lib/fill.h"

namespace orveth::app {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Granted, not built: the shell's default set for a window. Apart from
// toggle_maximize the window commands only read state.
constexpr std::pair<std::string_view, std::string_view> kGrantedNotBuilt[] = {
    {"app", "name version identifier bundle_type shell_version register_listener remove_listener"},
    {"event", "listen unlisten emit emit_to"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu set_as_window_menu "
     "set_as_windows_menu set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews toggle_devtools webview_position webview_size"},
    {"window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position "
     "inner_size toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor theme title"},
};

}  // namespace

// The returned views point into `name`, so the caller's string must outlive the ShellCommand.
std::optional<ShellCommand> parse_shell_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  const auto bar = name.find('|');
  // bar == 0 rejects an empty component ("plugin:|x") and bar + 1 == size an empty command
  // ("plugin:a|"); later bars stay in the command, so "plugin:a|b|c" yields "a" and "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return ShellCommand{name.substr(0, bar), name.substr(bar + 1)};
}

// Grants are flattened into owned string pairs; the set drops duplicates, so a command granted
// twice counts once.
PermissionSet::PermissionSet(std::string_view window,
                             std::span<const config::PermissionGrant> grants)
    : window_(window) {
  for (const config::PermissionGrant& grant : grants) {
    for (std::string_view command : grant.commands) {
      granted_.emplace(std::string(grant.component), std::string(command));
    }
  }
}

// Both the window name and the exact pair must match; any other window is refused even for a
// granted command.
bool PermissionSet::allows(std::string_view window, const ShellCommand& call) const {
  return window == window_ &&
         granted_.contains({std::string(call.component), std::string(call.command)});
}

// Configuration grants come first and the defaults are appended as further grants, so a component
// named in both gets the union of its commands.
PermissionSet page_permissions() {
  std::vector<config::PermissionGrant> grants = config::permission_grants();
  for (const auto& [component, commands] : kGrantedNotBuilt) {
    // The commands are views into the constant strings of kGrantedNotBuilt, which exist for the
    // whole run.
    config::PermissionGrant& grant = grants.emplace_back(config::PermissionGrant{component, {}});
    for (std::size_t at = 0; at < commands.size();) {
      // find gives npos after the last word and min clamps it to the end; for "listen unlisten"
      // this yields "listen" (0–6), then "unlisten" (7–15), and at = 16 ends the loop.
      const std::size_t end = std::min(commands.find(' ', at), commands.size());
      grant.commands.push_back(commands.substr(at, end - at));
      at = end + 1;
    }
  }
  // The constructor copies every name into its own strings, so the local grants vector may be
  // discarded afterwards.
  return PermissionSet(config::kPermissionWindow, grants);
}

std::string refused_text(const ShellCommand& call, std::string_view window) {
  return fill(kNotAllowed, {call.component, call.command, window});
}

// The third placeholder is filled with config::kProductName.
std::string not_supported_text(const ShellCommand& call) {
  return fill(kNotSupported, {call.component, call.command, config::kProductName});
}

}  // namespace orveth::app
