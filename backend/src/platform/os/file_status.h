// Questions about one path, asked of the file system: what it is (following
// symbolic links), how long it is, and where it really lives.
//
// Errors: the operating system's text (os_error.h), for every function.
#pragma once

#include <cstdint>
#include <filesystem>

#include "lib/result.h"

namespace orveth::os {

enum class FileKind { Folder, RegularFile, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
};

// Status following symbolic links. Errors carry the operating system's text.
Result<FileStatus> file_status(const std::filesystem::path& path);

// Status of the path itself; a symbolic link is not followed, and for anything
// but a link the result is the same as file_status.
struct LinkStatus {
  bool is_link = false;
  FileStatus status;
};
Result<LinkStatus> link_status(const std::filesystem::path& path);

// The absolute path with every symbolic link, "." and ".." resolved.
// Errors carry the operating system's text.
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace orveth::os
