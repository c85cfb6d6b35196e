#include "platform/updater/bundle_marker.h"

#include <fstream>
#include <string>
#include <system_error>

#include "lib/config.h"

namespace orveth::updater {

namespace fs = std::filesystem;

std::string bundle_marker_text() {
  return std::string(config::kIdentifier) + "\n";
}

bool holds_bundle_marker(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  const fs::path marker = folder / kBundleMarker;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec))) return false;
  // Read a little more than the identifier and its line feed, so that longer
  // contents are seen as different without reading a file of any size.
  std::ifstream in(marker, std::ios::binary);
  std::string text(config::kIdentifier.size() + 2, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.ends_with('\n')) text.pop_back();
  return text == config::kIdentifier;
}

}  // namespace orveth::updater
