// The keys under which a static update manifest lists this build's package:
// "{os}-{arch}-{kind}" first, then "{os}-{arch}", taken from the compiler's
// target macros. On macOS the kind is "app" ("darwin-aarch64-app"). On Linux
// the kind is "tar": the program ships as a gzip-compressed tar archive of its
// folder ("linux-x86_64-tar").
#pragma once

#include <array>
#include <string>

namespace orveth::updater {

std::array<std::string, 2> platform_keys();

}  // namespace orveth::updater
