#include "lib/config.h"

namespace orveth::config {

WindowSettings main_window() {
  return WindowSettings{
      .label = "main",
      .page = "index.html",
      .title = "Orveth - Image Optimizer",
      .inner_size = {1100, 750},
      .min_inner_size = {900, 600},
      .max_inner_size = std::nullopt,
  };
}

std::vector<CspDirective> csp_directives() {
  return {
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", "https://asset.localhost"}},
      {"connect-src", {"'self'", std::string(kUpdateOrigin)}},
  };
}

std::vector<PermissionGrant> permission_grants() {
  return {
      {"app",
       {"name", "version", "identifier", "bundle_type", "shell_version", "register_listener",
        "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu",
        "set_as_window_menu",
        "set_as_windows_menu",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
}

BundleSettings bundle_settings() {
  return BundleSettings{
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico"},
      .minimum_macos_version = "10.13",
      .page_source_folder = "../src",
  };
}

UpdaterSettings updater_settings() {
  // The release-signing public key: standard base64 of the minisign public-key
  // file (key id 28D693CB5427B6E1). The secret half never enters the repository.
  return UpdaterSettings{
      .endpoints = {std::string(kUpdateOrigin) + "/releases/update.json"},
      .pubkey =
          "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjhENjkzQ0I1NDI3QjZFMQpSV1RodGlkVXk1"
          "UFdLSHBlUVNVTVdIdEpmYjY2WHI3ODR3eFZQeU9jSUMwVXY2V3JqMjBqdE5xcAo=",
  };
}

}  // namespace orveth::config
