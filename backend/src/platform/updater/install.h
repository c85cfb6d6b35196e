// Installs a verified update package over the application bundle.
//
// The package is unpacked into a new folder beside the bundle (so that every
// move is a rename on one file system), which is then exchanged with the
// bundle in one step (renameat2 with RENAME_EXCHANGE): the bundle's path never
// stands empty. Only where the file system or the kernel refuses the exchange
// are two renames used instead: the current bundle is moved aside into a
// second new folder as "current_app", the new one is moved to the bundle's
// path, and the old one is moved back if that fails. The bundle's path thus
// holds the old or the complete new bundle, never a mixture. A move refused
// for lack of permission, like a bundle folder that refuses the temporary
// folders (no permission, read-only file system), fails with
// kMoveIntoPlaceFailed: this build has no helper that could ask for an
// administrator's authorization. Both temporary folders are removed in every
// outcome, except that a kept bundle that could not be moved back is left
// where it is rather than deleted. On Linux the package's top-level folder
// must carry the bundle marker (bundle_marker.h), or nothing is installed.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "lib/result.h"
#include "platform/os/atomic_write.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

// How a folder is moved or two are exchanged; tests substitute failures.
using MovePath = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

struct FolderMoves {
  MovePath exchange = os::exchange_paths;
  MovePath move = rename_path;
};

Status install_package(std::span<const unsigned char> package, const std::filesystem::path& bundle,
                       const FolderMoves& moves = {});

}  // namespace orveth::updater
