// Where an output goes and how it is written so that no reader sees half a file.
//
// Beside the source: "{stem}_OPTIMIZED.{ext}", then "{stem}_OPTIMIZED-{n}.{ext}"
// from n = 1 while the name is taken. In overwrite mode: the source's path with
// its extension replaced. Writes go to ".orveth-tmp-{pid}-{uuid}" in the
// output's folder and are renamed onto the output in one step; beside the
// source that rename never replaces a file.
//
// Errors (command_messages.h): kWriteTempError or kRenameError followed by
// the operating system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orveth {

// The output names that workers have chosen but not yet renamed into place. A
// name held here counts as taken for every other worker, so two files never
// end on the same path beside their sources; batches share process_wide(),
// so overlapping batches do not either.
class OutputClaims {
 public:
  static OutputClaims& process_wide();

  // Runs the collision search and holds the chosen name; see output_path_for.
  std::filesystem::path claim_beside(const std::filesystem::path& source, std::string_view ext);
  // Under a target folder (`placed` from placed_source): "{stem}.{ext}", then
  // "{stem}-{n}.{ext}" from n = 1, passing over held names and, unless
  // `replace`, names taken on disk. With `replace` a file that is there gets
  // replaced, so the caller leaves a name it has written that way held for as
  // long as these claims live: no later file of the run may replace it.
  std::filesystem::path claim_under(const std::filesystem::path& placed, std::string_view ext,
                                    bool replace);
  void release(const std::filesystem::path& output);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> held_;
};

// A folder that takes the outputs instead of their sources' folders. A source
// below one of `roots` (real paths, tried in order) keeps the folders between
// that root and itself under `folder`; any other source goes straight into it.
struct OutputTarget {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> roots;
};

// The path that stands for `source` when its output is named: `source` itself
// without a target, else the same file name in its folder under the target.
std::filesystem::path placed_source(const std::filesystem::path& source,
                                    const OutputTarget* target);

// Removes every temporary file that a write of this process has created and
// not yet renamed or removed, and holds back every write still to come, for
// good: for a process about to end at once, so that it leaves nothing behind.
void abandon_writes_in_flight();

// Whether `filename` is named as an output beside its source is:
// "{stem}_OPTIMIZED.{ext}" or "{stem}_OPTIMIZED-{n}.{ext}".
bool is_output_name(std::string_view filename);

// Temporaries left behind by writers that no longer run (a killed process)
// are removed from a folder at the first write into it after this call; a
// batch calls it as it starts, so each batch sweeps the folders it writes to.
void sweep_folders_again();

// The output path for `source` and extension `ext` (no dot). Never fails.
std::filesystem::path output_path_for(const std::filesystem::path& source, std::string_view ext,
                                      bool overwrite);

// The folder `write_atomically` is given for `output`: its parent, or "." when
// it has none.
std::filesystem::path output_folder(const std::filesystem::path& output);

// Overwrite mode: writes `bytes` to a new temporary file in `folder`, flushes
// it to disk when a file is to be replaced, then renames it onto `output`,
// replacing the file there, whose permission bits and group (not its owner)
// the new file takes over; where the user may not give it that group, the
// group bits shrink to what others had, so no new reader appears. Errors: "Failed to write temp file: {}", "Failed to rename temp
// to output: {}", each with the operating system's text. On any failure the
// temporary file is removed and `output` holds what it held before.
Status write_atomically(const std::filesystem::path& folder, const std::filesystem::path& output,
                        std::span<const std::uint8_t> bytes);

// Beside the source (or under a target folder): the same through a temporary
// file, but the rename never replaces a file (not flushed, default permission
// bits). When `output` was taken after it was chosen (by another program),
// `next_name` is asked for another name with the taken one and the rename
// tried again. Returns the path written; errors as for write_atomically.
Result<std::filesystem::path> write_new_file(
    const std::filesystem::path& folder, std::filesystem::path output,
    std::span<const std::uint8_t> bytes,
    const std::function<std::filesystem::path(const std::filesystem::path& taken)>& next_name);

}  // namespace orveth
