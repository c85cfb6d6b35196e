/*
 * Answers what a path is, how long it is and where it really lives through stat, lstat and
 * realpath, each entry point first refusing a path with an embedded NUL as EINVAL, since the C
 * call would see only the part before it. status_of turns a stat record into a FileStatus for both
 * stat and lstat, and every failure carries os_error_text of errno.
 */
#include "platform/os/file_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "lib/c_path.h"
#include "lib/os_error.h"

namespace orveth::os {

namespace {

// Anything neither folder nor regular file keeps the default Other, including, under lstat, the
// link itself.
FileStatus status_of(const struct stat& info) {
  FileStatus status;
  if (S_ISDIR(info.st_mode)) {
    status.kind = FileKind::Folder;
  } else if (S_ISREG(info.st_mode)) {
    status.kind = FileKind::RegularFile;
  }
  status.size = static_cast<std::uint64_t>(info.st_size);
  return status;
}

}  // namespace

Result<FileStatus> file_status(const std::filesystem::path& path) {
  if (has_nul(path.native())) return make_error(os_error_text(EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  return status_of(info);
}

Result<LinkStatus> link_status(const std::filesystem::path& path) {
  if (has_nul(path.native())) return make_error(os_error_text(EINVAL));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  return LinkStatus{S_ISLNK(info.st_mode), status_of(info)};
}

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
  if (has_nul(path.native())) return make_error(os_error_text(EINVAL));
  // With a null buffer realpath allocates the result with malloc, so the unique_ptr frees it with
  // std::free on every return.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return make_error(os_error_text(errno));
  return std::filesystem::path(resolved.get());
}

}  // namespace orveth::os
