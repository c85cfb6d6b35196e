// The update commands: check the release server for a newer version, and
// download, verify and install it. Thin over platform/updater.
//
// Errors: the updater's texts (updater.h, http.h, manifest.h, download.h,
// minisign.h, install.h) as they come, and "No update available"
// (command_messages.h) when download_and_install finds nothing newer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/config.h"
#include "lib/json.h"
#include "lib/result.h"
#include "platform/updater/limits.h"

namespace orveth {

// What the update commands need from their host. The desktop program uses the
// compiled-in settings; the headless host may point them at a test server.
struct UpdateEnvironment {
  config::UpdaterSettings settings = config::updater_settings();
  // Extra trust anchors in PEM form for the release server (tests); empty: the
  // system's certificate store only.
  std::filesystem::path ca_file;
  // The application bundle to replace; empty: the one holding the executable.
  // Either must carry the bundle marker on Linux.
  std::filesystem::path bundle_path;
  // Size and time bounds of the transfers.
  updater::TransferLimits limits;
};

// Prepares the process for update requests (libcurl's global set-up); call on
// the main thread before starting threads. A failure shows again, as the
// update commands' error, when they run.
Status prepare_update_requests();

// Resolves with the newer version's text (a JSON string) or null.
Result<Json> check_for_update(const UpdateEnvironment& env);

// Resolves with null once the update is installed; `on_progress` receives the
// percentage after each received chunk when the server announced the length.
Result<Json> download_and_install(const UpdateEnvironment& env,
                                  const std::function<void(int percent)>& on_progress);

}  // namespace orveth
