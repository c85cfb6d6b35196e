// Unpacks an update package — a gzip-compressed tar archive held in memory —
// into a folder.
//
// Every entry lies under one top-level folder whose name is not used: the
// first component of each path is dropped and the rest is unpacked inside
// `destination`, parent folders created as needed. Nothing may land outside
// it: absolute paths, ".." components and writes through links are refused.
// A symlink is resolved from its own folder through the links unpacked so far
// and refused when it leads outside; all of them are resolved again once every
// entry is unpacked, since a later link can change where an earlier one
// leads. A hard link must name a regular file unpacked before it (never a
// symlink). Entry types other than files, folders and links are refused.
// Ownership is not restored and set-id bits are dropped.
//
// Errors: kEntryOutside, kNotInFolder, kBadHardLink, kUnsupportedEntry and
// kEmptyPackage below; libarchive's description of damaged data ("The package
// could not be read" when it gives none); "The package reader could not be
// started"; the operating system's text when a folder or file cannot be made.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "lib/result.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

// A package with nothing below its top-level folder is refused: installing it
// would leave an empty application. `destination` must be an existing, empty
// folder. On failure its contents are undefined; the caller removes it.
Status unpack_package(std::span<const unsigned char> package,
                      const std::filesystem::path& destination);

}  // namespace orveth::updater
