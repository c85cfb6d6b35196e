// The application bundle an update replaces.
//
// macOS: the folder holding the running executable, or, when that folder's
// path contains "Contents/MacOS", the ".app" folder two levels above it.
// Linux: the folder holding the running executable, but only when it carries
// Orveth's bundle marker (bundle_marker.h); a folder given by the host instead
// (the headless host's test option) is held to the same rule.
//
// Errors: kNoBundlePath below, whenever the folder cannot be determined or is
// not a bundle by this rule.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

enum class BundleRule {
  app_folder,     // macOS: the ".app" above "Contents/MacOS"
  marked_folder,  // Linux: a folder carrying the bundle marker
};

#if defined(__APPLE__)
inline constexpr BundleRule kBundleRule = BundleRule::app_folder;
#else
inline constexpr BundleRule kBundleRule = BundleRule::marked_folder;
#endif

// From the executable's own path (read from /proc/self/exe).
Result<std::filesystem::path> running_bundle_path();

// From a given executable path.
Result<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable,
                                             BundleRule rule = kBundleRule);

// A bundle folder named by the host, checked by the same rule.
Result<std::filesystem::path> given_bundle_path(const std::filesystem::path& folder,
                                                BundleRule rule = kBundleRule);

}  // namespace orveth::updater
