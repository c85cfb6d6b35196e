// The update check: an updater made afresh from the settings for each
// command, the endpoint loop over the release server's manifests, and the
// choice of this build's package when a newer version is offered.
//
// Endpoints are tried in order: a transport error is remembered and the next
// endpoint tried; a status outside 200–299 is skipped; 204 means no update; a
// body that is not a valid manifest, one over the manifest size bound, or
// one still coming when the manifest's deadline passes, is remembered as that
// endpoint's error.
// The first valid manifest ends the loop and clears any remembered error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/config.h"
#include "lib/result.h"
#include "platform/updater/limits.h"
#include "platform/updater/manifest.h"
#include "platform/updater/semver.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

struct Updater {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key file
  Version current_version;
  std::filesystem::path ca_file;  // empty: the system's trust store
  std::filesystem::path bundle_path;
  TransferLimits limits;
};

// `bundle_path` empty: the bundle holding the running executable. Either way
// the bundle must pass bundle_path.h's rule, or this fails with kNoBundlePath
// before anything is requested.
Result<Updater> make_updater(const config::UpdaterSettings& settings,
                             std::string_view current_version, const std::filesystem::path& ca_file,
                             const std::filesystem::path& bundle_path,
                             const TransferLimits& limits = {});

struct AvailableUpdate {
  std::string version;  // as offered, without leading "v"s
  PlatformPackage package;
};

// nullopt when nothing newer is offered.
Result<std::optional<AvailableUpdate>> check_for_update(const Updater& updater);

}  // namespace orveth::updater
