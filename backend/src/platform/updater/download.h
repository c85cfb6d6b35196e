// Downloads an update package into memory, reporting progress per chunk.
//
// The package is never written to disk here: it stays in memory until it has
// been verified. When the server announces a Content-Length, `on_progress`
// receives the percentage received after every chunk (see progress.h);
// without one it is never called.
//
// Errors: http_get's (http.h) for transport failures; kDownloadStatusFailed
// below for a response outside 200–299.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orveth::updater {

// The placeholder is the status code and its reason phrase ("404 Not Found").
inline constexpr std::string_view kDownloadStatusFailed =
    "`Download request failed with status: {}`";

using ProgressSink = std::function<void(std::uint32_t percent)>;

Result<std::vector<unsigned char>> download_package(const std::string& url,
                                                    const std::filesystem::path& ca_file,
                                                    const ProgressSink& on_progress);

}  // namespace orveth::updater
