// Where an output goes and how it is written so that no reader sees half a file.
//
// Beside the source: "{stem}_OPTIMIZED.{ext}", then "{stem}_OPTIMIZED-{n}.{ext}"
// from n = 1 while the name is taken. In overwrite mode: the source's path with
// its extension replaced. Writes go to ".orveth-tmp-{uuid}" in the output's
// folder and are renamed onto the output in one step.
//
// Errors (command_messages.h): kWriteTempError or kRenameError followed by
// the operating system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orveth {

// The output names that workers of one batch have chosen but not yet renamed
// into place. A name held here counts as taken for every other worker, so two
// files of a batch never end on the same path beside their sources.
class OutputClaims {
 public:
  // Runs the collision search and holds the chosen name; see output_path_for.
  std::filesystem::path claim_beside(const std::filesystem::path& source, std::string_view ext);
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

// The output path for `source` and extension `ext` (no dot). Never fails.
std::filesystem::path output_path_for(const std::filesystem::path& source, std::string_view ext,
                                      bool overwrite);

// The folder `write_atomically` is given for `output`: its parent, or "." when
// it has none.
std::filesystem::path output_folder(const std::filesystem::path& output);

// Writes `bytes` to a temporary file in `folder`, then renames it onto `output`.
// Errors: "Failed to write temp file: {}", "Failed to rename temp to output: {}",
// each with the operating system's text. On any failure the temporary file is
// removed and `output` holds what it held before.
Status write_atomically(const std::filesystem::path& folder, const std::filesystem::path& output,
                        std::span<const std::uint8_t> bytes);

}  // namespace orveth
