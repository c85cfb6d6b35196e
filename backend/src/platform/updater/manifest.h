// The update manifest a release server answers with, read strictly.
//
// `version` (or its alias `name`, never both) is a semantic version after any
// leading "v"s are removed; `notes` and `pub_date` (RFC 3339) are optional;
// `platforms` maps platform keys to a `PlatformPackage` (a static manifest),
// otherwise the top-level `url` and `signature` name the package (dynamic) and
// a manifest lacking either is refused when it is read.
// Unlisted keys are ignored, a listed key given twice is an error, and null
// counts as absent for the optional keys.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/updater/semver.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

struct PlatformPackage {
  std::string url;
  // Base64 of the package's minisign signature file.
  std::string signature;
};

struct UpdateManifest {
  std::string version;  // as offered, without leading "v"s
  Version parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformPackage>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

Result<UpdateManifest> parse_update_manifest(std::string_view body);

// The package for this build: the top-level fields of a dynamic manifest, or
// the first of `keys` found in `platforms`.
Result<PlatformPackage> choose_package(const UpdateManifest& manifest,
                                       const std::array<std::string, 2>& keys);

}  // namespace orveth::updater
