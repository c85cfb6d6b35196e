// Writing a file so that no reader ever sees half of it: the bytes go to a new
// temporary file in the destination's folder (so the last step is a rename on
// one file system), which is then renamed onto the destination in one step.
//
// Temporary files are named ".orveth-tmp-{pid}-{uuid}", after the process
// that writes them. The ones a write of this process has created and not yet
// renamed or removed are tracked, so that a process about to end can remove
// them (abandon_temporaries_in_flight); those of a process that ended without
// doing so (killed) are found by their name (remove_stale_temporaries).
//
// Errors: the operating system's text (lib/os_error.h); callers add their own
// prefix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/result.h"

namespace orveth::os {

struct TemporaryFile {
  // Permission bits given to the new file; without them it has 0666 less the umask.
  std::optional<mode_t> mode;
  // The group the new file is given (with `mode`). Where the user may not
  // give it that group, its group bits are cut to what both the group and
  // others were allowed, so no one who could not read the file it replaces
  // can read it.
  std::optional<gid_t> group;
  // Forces the data to disk before the file is handed back.
  bool flush = false;
};

// Creates a new temporary file in `folder` (never an existing file, nor a link
// planted under its name), writes `bytes` and closes it. Returns its path,
// tracked as in flight until commit_replacing, commit_new or discard_temporary
// is done with it; a file that failed is removed.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& folder,
                                              std::span<const std::uint8_t> bytes,
                                              const TemporaryFile& options = {});

// Renames `temp` onto `target`, replacing whatever file is there. On failure
// `temp` is removed.
Status commit_replacing(const std::filesystem::path& temp, const std::filesystem::path& target);

// Renames `temp` onto `target` only when nothing is there: true when placed,
// false when the name is taken (`temp` stays, still in flight, for another
// name). On failure `temp` is removed.
Result<bool> commit_new(const std::filesystem::path& temp, const std::filesystem::path& target);

// Removes `temp` and stops tracking it.
void discard_temporary(const std::filesystem::path& temp);

// Removes every temporary file in flight and holds back every write still to
// come, for good: for a process about to end at once, so that it leaves
// nothing behind.
void abandon_temporaries_in_flight();

// "{prefix}{pid}-{uuid}": a new name for a temporary entry of this process.
std::string owned_temporary_name(std::string_view prefix);

// Removes the entries of `folder` named "{prefix}{pid}-…" whose process no
// longer runs: files, and folders with everything below them. Entries of
// running processes (this one included) and names without a process id are
// left alone; failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view prefix);

// The prefix of the temporary files that write_temporary creates.
inline constexpr std::string_view kTemporaryFilePrefix = ".orveth-tmp-";

// Swaps two paths in one step (renameat2 with RENAME_EXCHANGE); ENOSYS where
// the system has no such call.
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orveth::os
