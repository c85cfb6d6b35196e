// The configuration compiled into the program: identity and the update
// service's settings. Nothing here is read from files or the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orveth::config {

inline constexpr std::string_view kProductName = "Orveth";
// The ORVETH_VERSION the tree is configured with (a semantic version).
extern const std::string_view kVersion;
inline constexpr std::string_view kIdentifier = "app.orveth.desktop";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Standard base64 of the minisign public-key file (152 characters).
  std::string pubkey;
};

// The release server's manifest endpoint and our release-signing public key.
UpdaterSettings updater_settings();

}  // namespace orveth::config
