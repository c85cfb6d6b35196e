// A folder walk that follows symbolic links.
//
// Yields the start folder and every entry below it, depth-first in pre-order
// (a folder's contents right after the folder), in the order the operating
// system lists them: no sorting, hidden names kept, no depth limit, other file
// systems entered. Links are followed: a link to a folder is descended into and
// a link to a file counts as that file. A folder that is one of its own
// ancestors (reached through a link) is yielded as an error entry
// (kWalkLoopError in os_messages.h) instead of being descended. Any other
// folder already entered (by device and inode) in this walk, or in earlier
// walks sharing the same VisitedFolders, is yielded as a folder and not
// entered again: links between folders then cost one walk of each folder,
// however many ways lead to it. Unreadable folders, broken links and entries
// that vanish mid-walk are error entries too (with the os text of
// lib/os_error.h); the walk goes on after each of them. A folder's listing is read whole when the
// walk enters it, so at most one handle is open at a time and the depth has no
// limit of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace orveth::os {

enum class WalkKind { Folder, RegularFile, Other, Error };

struct WalkEntry {
  // The start path joined with the names below it; links are not resolved.
  std::filesystem::path path;
  WalkKind kind = WalkKind::Other;
  // Why the entry is an error entry; empty otherwise.
  std::string error;
};

// The folders entered so far, by device and inode.
using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

void walk(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit,
          VisitedFolders& visited);
void walk(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit);

}  // namespace orveth::os
