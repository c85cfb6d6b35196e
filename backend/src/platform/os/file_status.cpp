#include "platform/os/file_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/os/os_error.h"

namespace orveth::os {

Result<FileStatus> file_status(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  FileStatus status;
  if (S_ISDIR(info.st_mode)) {
    status.kind = FileKind::Folder;
  } else if (S_ISREG(info.st_mode)) {
    status.kind = FileKind::RegularFile;
  }
  status.size = static_cast<std::uint64_t>(info.st_size);
  return status;
}

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return make_error(os_error_text(errno));
  return std::filesystem::path(resolved.get());
}

}  // namespace orveth::os
