#include "platform/os/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/fill.h"
#include "lib/c_path.h"
#include "lib/os_error.h"
#include "platform/os/os_messages.h"

namespace orveth::os {
namespace {

// A folder on the current path of the walk: its listing, read whole when the
// walk entered it (so no handle stays open while deeper folders are walked and
// the depth is not limited by the number of open files), and how far the walk
// has got through it.
struct Listing {
  struct Name {
    std::string name;
    unsigned char type;  // d_type: DT_REG, DT_DIR, DT_LNK or DT_UNKNOWN
  };
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<Name> names;
  std::size_t next = 0;
  // Why listing stopped early, reported after the names read before it.
  std::string error;
};

WalkKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return WalkKind::Folder;
  if (S_ISREG(mode)) return WalkKind::RegularFile;
  return WalkKind::Other;
}

class Walker {
 public:
  Walker(const std::function<void(const WalkEntry&)>& visit, VisitedFolders& visited)
      : visit_(visit), visited_(visited) {}

  void run(const std::filesystem::path& root) {
    if (has_nul(root.native())) return fail(root, os_error_text(EINVAL));
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return fail(root, os_error_text(errno));
    visit_({root, kind_of(info.st_mode), {}});
    if (S_ISDIR(info.st_mode) && first_visit(info)) descend(root, info);
    while (!path_.empty()) step();
  }

 private:
  void fail(const std::filesystem::path& path, std::string why) {
    visit_({path, WalkKind::Error, std::move(why)});
  }

  void descend(const std::filesystem::path& path, const struct stat& info) {
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) return fail(path, os_error_text(errno));
    Listing listing{.path = path, .device = info.st_dev, .inode = info.st_ino};
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(handle);
      if (entry == nullptr) {
        if (errno != 0) listing.error = os_error_text(errno);
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      listing.names.push_back({name, entry->d_type});
    }
    ::closedir(handle);
    path_.push_back(std::move(listing));
  }

  // Takes the next name of the innermost folder, or leaves the folder when its
  // names are used up.
  void step() {
    Listing& folder = path_.back();
    if (folder.next == folder.names.size()) {
      Listing done = std::move(folder);
      path_.pop_back();
      if (!done.error.empty()) fail(done.path, std::move(done.error));
      return;
    }
    const Listing::Name& entry = folder.names[folder.next++];
    std::filesystem::path path = folder.path / entry.name;
    // A plain file needs no status call: its kind is known from the listing.
    if (entry.type == DT_REG) return visit_({std::move(path), WalkKind::RegularFile, {}});

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(path, os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return visit_({std::move(path), kind_of(info.st_mode), {}});
    for (const Listing& ancestor : path_) {
      if (ancestor.device == info.st_dev && ancestor.inode == info.st_ino) {
        return fail(path, fill(kWalkLoopError, {path.native(), ancestor.path.native()}));
      }
    }
    visit_({path, WalkKind::Folder, {}});
    if (first_visit(info)) descend(path, info);
  }

  bool first_visit(const struct stat& info) {
    return visited_.emplace(info.st_dev, info.st_ino).second;
  }

  const std::function<void(const WalkEntry&)>& visit_;
  VisitedFolders& visited_;
  // The folders from the start folder down to the one being walked.
  std::vector<Listing> path_;
};

}  // namespace

void walk(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit,
          VisitedFolders& visited) {
  Walker(visit, visited).run(root);
}

void walk(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit) {
  VisitedFolders visited;
  walk(root, visit, visited);
}

}  // namespace orveth::os
