// Downloads an update package into memory, reporting progress per chunk.
//
// The package is never written to disk here: it stays in memory until it has
// been verified. When the server announces a Content-Length, `on_progress`
// receives the percentage received after every chunk (see progress.h);
// without one it is never called. A package over `limits.package_bytes`
// (announced or received) is not read further.
//
// Errors: http_get's (http.h) for transport failures, a stalled transfer among
// them; kDownloadStatusFailed below for a response outside 200–299;
// kPackageTooLarge (limits.h) for a package over the bound; kPackageDeadline
// (limits.h) for one still coming when its deadline passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/updater/limits.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

using ProgressSink = std::function<void(std::uint32_t percent)>;

Result<std::vector<unsigned char>> download_package(const std::string& url,
                                                    const std::filesystem::path& ca_file,
                                                    const TransferLimits& limits,
                                                    const ProgressSink& on_progress);

}  // namespace orveth::updater
