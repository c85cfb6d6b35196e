#include "platform/os/remove_tree.h"

#include <sys/stat.h>

#include <system_error>

namespace orveth::os {
namespace {

namespace fs = std::filesystem;

// Gives the owner full rights on `path` and every folder below it; a link is
// never followed (lstat first, and only folders are changed).
void open_up_folders(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  for (fs::directory_iterator entry(path, ec), end; !ec && entry != end; entry.increment(ec)) {
    open_up_folders(entry->path());
  }
}

}  // namespace

bool remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return true;
  open_up_folders(path);
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace orveth::os
