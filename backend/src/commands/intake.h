// add_paths: dropped or picked files and folders become the image entries the
// page lists.
//
// Folders are walked (links followed, loops and unreadable entries dropped);
// every candidate file is filtered by extension before anything touches the
// file system, resolved to its real path, de-duplicated by it (the first
// occurrence wins), measured and given header-only dimensions (0 x 0 when the
// header cannot be read) and a fresh id. Unusable paths are left out without
// a message; the call has no error of its own.
#pragma once

#include <string>
#include <vector>

#include "lib/records.h"

namespace orveth {

std::vector<FileEntry> add_paths(const std::vector<std::string>& paths);

}  // namespace orveth
