/*
 * Finds the folder an update replaces, either from the executable's parent or from a folder the
 * host names, under the rule for the platform.
 */
#include "platform/updater/bundle_path.h"

#include <system_error>

#include "platform/updater/bundle_marker.h"

namespace orveth::updater {

Result<std::filesystem::path> given_bundle_path(const std::filesystem::path& folder,
                                                BundleRule rule) {
  if (folder.empty()) return make_error(std::string(kNoBundlePath));
  // Under the app_folder rule any non-empty given folder is accepted as it is.
  if (rule == BundleRule::marked_folder && !holds_bundle_marker(folder)) {
    return make_error(std::string(kNoBundlePath));
  }
  return folder;
}

Result<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable,
                                             BundleRule rule) {
  const std::filesystem::path folder = executable.parent_path();
  if (folder.empty() || !executable.has_filename()) return make_error(std::string(kNoBundlePath));
  // Example: "/Applications/X.app/Contents/MacOS/x" has the folder "…/Contents/MacOS", whose
  // grandparent "/Applications/X.app" is returned; no marker is checked on this path.
  if (rule == BundleRule::app_folder && folder.native().find("Contents/MacOS") != std::string::npos) {
    const std::filesystem::path bundle = folder.parent_path().parent_path();
    if (bundle.empty()) return make_error(std::string(kNoBundlePath));
    return bundle;
  }
  return given_bundle_path(folder, rule);
}

Result<std::filesystem::path> running_bundle_path() {
  std::error_code ec;
  // A failure to read the link gives kNoBundlePath, like every other failure here.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(std::string(kNoBundlePath));
  return bundle_path_of(executable);
}

}  // namespace orveth::updater
