// The application bundle an update replaces: the folder holding the running
// executable, or, when that folder's path contains "Contents/MacOS", the
// ".app" folder two levels above it.
//
// Errors: kNoBundlePath below, whenever the folder cannot be determined.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace orveth::updater {

inline constexpr std::string_view kNoBundlePath =
    "Failed to determine updater package extract path.";

// From the executable's own path (read from /proc/self/exe).
Result<std::filesystem::path> running_bundle_path();

// From a given executable path; fails when it has no parent folder.
Result<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable);

}  // namespace orveth::updater
