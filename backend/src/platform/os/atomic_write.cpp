#include "platform/os/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "lib/os_error.h"
#include "platform/os/remove_tree.h"
#include "platform/os/uuid.h"

namespace orveth::os {
namespace {

namespace fs = std::filesystem;

// One "/" between folder and name unless the folder is empty or ends in one.
fs::path join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return fs::path(std::move(joined));
}

// Gives the file `group` when the user may. Otherwise the file keeps its own
// group, whose members may then read only what everyone else could already:
// the group bits are cut down to what both group and others had.
int keep_group(int fd, gid_t group, mode_t& mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_gid == group || ::fchown(fd, static_cast<uid_t>(-1), group) == 0) return 0;
  if (errno != EPERM) return errno;
  const mode_t others = mode & 07;
  mode = (mode & ~mode_t{070}) | (mode & (others << 3));
  return 0;
}

// Writes every byte, repeating writes cut short by a signal; a write that
// accepts nothing is an error of its own (ENOSPC is the usual cause).
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// The temporary files of this process that exist right now, whoever wrote
// them. A temporary is created while the registry is held, so once abandon()
// holds it for good no new one can appear.
class TemporariesInFlight {
 public:
  int create(const fs::path& temp) {
    std::lock_guard lock(mutex_);
    // A new file only: never an existing file, nor a link planted under the name.
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) paths_.insert(temp.native());
    return fd;
  }

  void forget(const fs::path& temp) {
    std::lock_guard lock(mutex_);
    paths_.erase(temp.native());
  }

  void abandon() {
    mutex_.lock();  // never released: the process is about to end
    for (const std::string& path : paths_) ::unlink(path.c_str());
    paths_.clear();
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> paths_;
};

// One for the whole process, never destroyed, so that a write finishing while
// the process winds down still finds it.
TemporariesInFlight& temporaries_in_flight() {
  static auto* registry = new TemporariesInFlight;
  return *registry;
}

// Renames `from` onto `to` only when nothing is at `to`: 0, or the errno
// (EEXIST when the name is taken). File systems without an exclusive rename
// get a hard link and an unlink, which is just as exclusive; where neither
// exists (no hard links either) a last check for the name comes before a
// plain rename.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The process id in "{prefix}{pid}-…", or 0 when the name has none.
pid_t owner_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  std::size_t digits = 0;
  for (; digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9';
       ++digits) {
    pid = pid * 10 + (name[digits] - '0');
  }
  if (digits == 0 || digits >= name.size() || name[digits] != '-') return 0;
  return pid;
}

// A process that no longer exists; one we may not signal still runs.
bool has_ended(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string owned_temporary_name(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-" + new_uuid_v4();
}

void remove_stale_temporaries(const fs::path& folder, std::string_view prefix) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  std::vector<fs::path> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = owner_of(entry->d_name, prefix);
    if (owner > 0 && owner != ::getpid() && has_ended(owner)) stale.push_back(folder / entry->d_name);
  }
  ::closedir(listing);
  for (const fs::path& path : stale) remove_tree(path);
}

Result<fs::path> write_temporary(const fs::path& folder, std::span<const std::uint8_t> bytes,
                                 const TemporaryFile& options) {
  fs::path temp = join(folder.native(), owned_temporary_name(kTemporaryFilePrefix));
  TemporariesInFlight& in_flight = temporaries_in_flight();
  const int fd = in_flight.create(temp);
  if (fd < 0) return make_error(os_error_text(errno));
  int failure = write_all(fd, bytes);
  std::optional<mode_t> mode = options.mode;
  if (failure == 0 && mode && options.group) failure = keep_group(fd, *options.group, *mode);
  if (failure == 0 && mode && ::fchmod(fd, *mode) != 0) failure = errno;
  if (failure == 0 && options.flush && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    // A partial temporary file is of no use to anyone; do not leave it behind.
    discard_temporary(temp);
    return make_error(os_error_text(failure));
  }
  return temp;
}

Status commit_replacing(const fs::path& temp, const fs::path& target) {
  if (::rename(temp.c_str(), target.c_str()) == 0) {
    temporaries_in_flight().forget(temp);
    return {};
  }
  const int failure = errno;
  discard_temporary(temp);
  return make_error(os_error_text(failure));
}

Result<bool> commit_new(const fs::path& temp, const fs::path& target) {
  const int placed = rename_no_replace(temp, target);
  if (placed == EEXIST) return false;
  if (placed != 0) {
    discard_temporary(temp);
    return make_error(os_error_text(placed));
  }
  temporaries_in_flight().forget(temp);
  return true;
}

void discard_temporary(const fs::path& temp) {
  ::unlink(temp.c_str());
  temporaries_in_flight().forget(temp);
}

void abandon_temporaries_in_flight() {
  temporaries_in_flight().abandon();
}

std::error_code exchange_paths(const fs::path& a, const fs::path& b) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return std::error_code(errno, std::system_category());
  }
  return {};
#else
  (void)a;
  (void)b;
  return std::make_error_code(std::errc::function_not_supported);
#endif
}

}  // namespace orveth::os
