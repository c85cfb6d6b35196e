#include "platform/os/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/os_error.h"

namespace orveth::os {
namespace {

struct OpenFolder {
  DIR* handle = nullptr;
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

std::string loop_error(const std::filesystem::path& path, const std::filesystem::path& ancestor) {
  const std::string_view form = kWalkLoopError;
  const std::size_t first = form.find("{}");
  const std::size_t second = form.find("{}", first + 2);
  std::string text(form.substr(0, first));
  text += path.native();
  text += form.substr(first + 2, second - first - 2);
  text += ancestor.native();
  text += form.substr(second + 2);
  return text;
}

WalkKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return WalkKind::Folder;
  if (S_ISREG(mode)) return WalkKind::RegularFile;
  return WalkKind::Other;
}

class Walker {
 public:
  explicit Walker(const std::function<void(const WalkEntry&)>& visit) : visit_(visit) {}

  ~Walker() {
    for (OpenFolder& folder : open_) ::closedir(folder.handle);
  }

  void run(const std::filesystem::path& root) {
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return fail(root, os_error_text(errno));
    visit_({root, kind_of(info.st_mode), {}});
    if (S_ISDIR(info.st_mode)) descend(root, info);
    while (!open_.empty()) step();
  }

 private:
  void fail(const std::filesystem::path& path, std::string why) {
    visit_({path, WalkKind::Error, std::move(why)});
  }

  void descend(const std::filesystem::path& path, const struct stat& info) {
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) return fail(path, os_error_text(errno));
    open_.push_back({handle, path, info.st_dev, info.st_ino});
  }

  // Reads one name of the innermost open folder, or closes it when exhausted.
  void step() {
    OpenFolder& folder = open_.back();
    errno = 0;
    const dirent* entry = ::readdir(folder.handle);
    if (entry == nullptr) {
      const int error = errno;
      const std::filesystem::path path = folder.path;
      ::closedir(folder.handle);
      open_.pop_back();
      if (error != 0) fail(path, os_error_text(error));
      return;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    std::filesystem::path path = folder.path / name;
    // A plain file needs no status call: its kind is known from the listing.
    if (entry->d_type == DT_REG) return visit_({std::move(path), WalkKind::RegularFile, {}});

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(path, os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return visit_({std::move(path), kind_of(info.st_mode), {}});
    for (const OpenFolder& ancestor : open_) {
      if (ancestor.device == info.st_dev && ancestor.inode == info.st_ino) {
        return fail(path, loop_error(path, ancestor.path));
      }
    }
    visit_({path, WalkKind::Folder, {}});
    descend(path, info);
  }

  const std::function<void(const WalkEntry&)>& visit_;
  std::vector<OpenFolder> open_;
};

}  // namespace

void walk(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit) {
  Walker(visit).run(root);
}

}  // namespace orveth::os
