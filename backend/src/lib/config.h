// The configuration compiled into the program: identity, the one window, the
// page's content security policy, the shell commands the page may call, the
// rule for addresses the page may open and the update service's settings. Nothing here is read from files or the environment; the
// values are built once at start and never change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orveth::config {

inline constexpr std::string_view kProductName = "Orveth";
// The ORVETH_VERSION the tree is configured with (a semantic version).
extern const std::string_view kVersion;
// The ORVETH_IDENTIFIER the tree is configured with ("app.orveth.desktop").
extern const std::string_view kIdentifier;

// The release server; the update endpoint and the page's connect-src use it.
inline constexpr std::string_view kUpdateOrigin = "https://releases.orveth.app";

struct Size {
  int width = 0;
  int height = 0;
};

// The one window the shell creates at start, with what the shell sets on it.
// Sizes are logical pixels. (It is never maximised, fullscreen, transparent or
// on all workspaces, and has no zoom keys: the shell sets none of those.)
struct WindowSettings {
  std::string label;
  std::string page;  // key into the page table, without the leading "/"
  std::string title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;
  bool centered = false;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool drag_drop = true;  // file drops arrive as the window's drag-and-drop events
};

WindowSettings main_window();

struct CspDirective {
  std::string_view name;
  std::vector<std::string> sources;
};

// The page's content security policy, directives in order. The page table's
// script hashes are appended to script-src when the document is served.
std::vector<CspDirective> csp_directives();

// The commands of the program's own shell components ("dialog", "process",
// "shell", "updater") the page may call, by component and command, granted to
// the window `kPermissionWindow` only. (The shell's default window set, granted
// but not built, is listed in app/permissions.cpp.)
struct PermissionGrant {
  std::string_view component;
  std::vector<std::string_view> commands;
};
inline constexpr std::string_view kPermissionWindow = "main";
std::vector<PermissionGrant> permission_grants();

// Address prefixes the shell's open facility accepts from the page; each must
// be followed by at least one word character and one more character.
inline constexpr std::string_view kOpenSchemes[] = {"mailto:", "tel:", "http://", "https://"};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Standard base64 of the minisign public-key file (152 characters).
  std::string pubkey;
};

// The release server's manifest endpoint and our release-signing public key.
UpdaterSettings updater_settings();

}  // namespace orveth::config
