// The configuration compiled into the program: identity, the one window, the
// page's content security policy, the shell commands the page may call, the
// rule for addresses the page may open, the bundle settings and the update
// service's settings. Nothing here is read from files or the environment; the
// values are built once at start and never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orveth::config {

inline constexpr std::string_view kProductName = "Orveth";
// The ORVETH_VERSION the tree is configured with (a semantic version).
extern const std::string_view kVersion;
inline constexpr std::string_view kIdentifier = "app.orveth.desktop";

// The release server; the update endpoint and the page's connect-src use it.
inline constexpr std::string_view kUpdateOrigin = "https://releases.orveth.app";

struct Size {
  int width = 0;
  int height = 0;
};

// The one window the shell creates at start. Sizes are logical pixels.
struct WindowSettings {
  std::string label;
  std::string page;  // key into the page table, without the leading "/"
  std::string title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop = true;  // file drops arrive as the window's drag-and-drop events
  bool zoom_hotkeys = false;
};

WindowSettings main_window();

// The window's default icon: 32×32 pixels, RGBA, rows top to bottom.
inline constexpr std::size_t kWindowIconSide = 32;
std::span<const std::uint8_t, kWindowIconSide * kWindowIconSide * 4> window_icon_rgba();

struct CspDirective {
  std::string_view name;
  std::vector<std::string> sources;
};

// The page's content security policy, directives in order. The page table's
// script hashes are appended to script-src when the document is served.
std::vector<CspDirective> csp_directives();

// The shell commands the page may call, by component ("dialog") and command
// ("open"), granted to the window `kPermissionWindow` only.
struct PermissionGrant {
  std::string_view component;
  std::vector<std::string_view> commands;
};
inline constexpr std::string_view kPermissionWindow = "main";
std::vector<PermissionGrant> permission_grants();

// Address prefixes the shell's open facility accepts from the page; each must
// be followed by at least one word character and one more character.
inline constexpr std::string_view kOpenSchemes[] = {"mailto:", "tel:", "http://", "https://"};

struct BundleSettings {
  std::vector<std::string_view> icons;
  std::string_view minimum_macos_version;
  std::string_view page_source_folder;  // relative to the back-end project folder
};
BundleSettings bundle_settings();

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Standard base64 of the minisign public-key file (152 characters).
  std::string pubkey;
};

// The release server's manifest endpoint and our release-signing public key.
UpdaterSettings updater_settings();

}  // namespace orveth::config
