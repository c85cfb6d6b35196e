// Orveth's bundle marker: the file ".orveth-bundle" in the top-level folder of
// a Linux bundle, holding the program's identifier ("app.orveth.desktop") on
// one line (the line feed may be left out). The update service replaces only a folder that carries it, and
// installs only a package whose top-level folder carries it, so that a copy
// of the program in a shared folder (/usr/bin, ~/bin, a build folder) never
// makes that folder a bundle. The marker must be a regular file, not a link,
// in a folder that is not a link itself.
#pragma once

#include <filesystem>
#include <string_view>

namespace orveth::updater {

inline constexpr std::string_view kBundleMarker = ".orveth-bundle";

// The marker's contents as the release packaging writes them.
std::string bundle_marker_text();

bool holds_bundle_marker(const std::filesystem::path& folder);

}  // namespace orveth::updater
