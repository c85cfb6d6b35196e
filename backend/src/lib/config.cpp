/*
 * Builds the compiled-in settings fresh on each call: the main window, the policy directives, the
 * command grants per component, and the update endpoint and key.
 */
#include "lib/config.h"

namespace orveth::config {

WindowSettings main_window() {
  // Fields left unnamed keep WindowSettings' defaults, so the window is not centred and is
  // resizable, visible and focused.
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
  // Under CSP, a hash source in script-src makes browsers ignore 'unsafe-inline', so the script
  // hashes added when a document is served switch it off.
  return {
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", "https://asset.localhost"}},
      {"connect-src", {"'self'", std::string(kUpdateOrigin)}},
  };
}

std::vector<PermissionGrant> permission_grants() {
  // The process entries match the exit and restart commands that the GTK process component
  // answers.
  return {
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
}

// The endpoint is built from kUpdateOrigin, the origin that connect-src allows, so the two stay in
// step.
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
