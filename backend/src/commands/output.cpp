#include "commands/output.h"

#include <sys/stat.h>
#include <algorithm>
#include <optional>

#include "commands/command_messages.h"
#include "lib/utf8.h"
#include "platform/os/atomic_write.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStemFallback = "output";
constexpr std::string_view kOptimizedSuffix = "_OPTIMIZED";

// The part of a file name before its last dot; a name whose only dot leads
// (".hidden") and a name without a dot are their own stems.
std::string stem_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// One "/" between folder and name unless the folder is empty or ends in one.
fs::path join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return fs::path(std::move(joined));
}

// "{stem}{suffix}.{ext}", with "-{counter}" before the dot from counter 1 on.
std::string numbered_name(const std::string& stem, std::string_view suffix, std::string_view ext,
                          std::uint64_t counter) {
  std::string name = stem;
  name += suffix;
  if (counter > 0) {
    name += '-';  // not `"-" + text`: GCC 12 warns (-Wrestrict) on that at -O3
    name += std::to_string(counter);
  }
  name += '.';
  name += ext;
  return name;
}

// A name is taken when a status query on it succeeds (following links); any
// failure of the query, a dangling link included, counts as free.
bool exists_on_disk(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The first name in the source's folder, made of its stem and `suffix`, that
// `taken` does not refuse. Beside the source a stem that is not UTF-8 becomes
// kStemFallback; under a target folder the name keeps its bytes.
template <class Taken>
fs::path first_free(const fs::path& source, std::string_view ext, std::string_view suffix,
                    bool utf8_stem, Taken taken) {
  // A bare name's folder is empty, so its outputs stay bare names too; only a
  // path with nothing below the root (the root itself) has no folder at all.
  const bool no_folder = source.empty() || source == source.root_path();
  const std::string folder = no_folder ? "." : source.parent_path().native();
  const std::string name = source.filename().native();
  const std::string stem = name.empty() || (utf8_stem && !is_valid_utf8(name))
                               ? std::string(kStemFallback)
                               : stem_of(name);
  for (std::uint64_t counter = 0;; ++counter) {
    fs::path candidate = join(folder, numbered_name(stem, suffix, ext, counter));
    if (!taken(candidate)) return candidate;
  }
}

template <class Taken>
fs::path first_free_beside(const fs::path& source, std::string_view ext, Taken taken) {
  return first_free(source, ext, kOptimizedSuffix, true, taken);
}

fs::path replace_extension(const fs::path& source, std::string_view ext) {
  const std::string& text = source.native();
  const std::string name = source.filename().native();
  if (name.empty()) return source;
  std::string out = text.substr(0, text.size() - name.size()) + stem_of(name);
  out += '.';
  out += ext;
  return fs::path(std::move(out));
}

Error write_error(std::string_view prefix, const std::string& os_text) {
  return make_error(std::string(prefix) + os_text);
}

// The folders swept of stale temporaries since the last sweep_folders_again.
class StaleSweeps {
 public:
  void sweep_once(const fs::path& folder) {
    {
      std::lock_guard lock(mutex_);
      if (!swept_.insert(folder.native()).second) return;
    }
    os::remove_stale_temporaries(folder, os::kTemporaryFilePrefix);
  }

  void forget() {
    std::lock_guard lock(mutex_);
    swept_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> swept_;
};

StaleSweeps& stale_sweeps() {
  static StaleSweeps sweeps;
  return sweeps;
}

}  // namespace

void sweep_folders_again() {
  stale_sweeps().forget();
}

OutputClaims& OutputClaims::process_wide() {
  static OutputClaims claims;
  return claims;
}

void abandon_writes_in_flight() {
  os::abandon_temporaries_in_flight();
}

fs::path placed_source(const fs::path& source, const OutputTarget* target) {
  if (target == nullptr) return source;
  fs::path folder = target->folder;
  const fs::path parent = source.parent_path();
  for (const fs::path& root : target->roots) {
    const auto [root_rest, below] =
        std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
    if (root_rest != root.end()) continue;
    for (auto part = below; part != parent.end(); ++part) {
      if (!part->empty()) folder /= *part;
    }
    break;
  }
  return folder / source.filename();
}

// Claiming by a process-wide registry rather than by exclusive creation of the
// output name: an exclusively created placeholder would make an empty output
// visible before its bytes are complete, and a failed file would leave it
// behind, while outputs must appear only through the final rename. The search
// and the claim happen under one lock, so no two workers (of one batch or of
// overlapping batches) can choose the same free name; a name stays held until
// its rename is done, after which the file itself keeps it taken. Other
// programs are kept out by the rename, which never replaces a file.
fs::path OutputClaims::claim_beside(const fs::path& source, std::string_view ext) {
  std::lock_guard lock(mutex_);
  fs::path chosen = first_free_beside(source, ext, [&](const fs::path& candidate) {
    return held_.contains(candidate) || exists_on_disk(candidate);
  });
  held_.insert(chosen);
  return chosen;
}

fs::path OutputClaims::claim_under(const fs::path& placed, std::string_view ext, bool replace) {
  std::lock_guard lock(mutex_);
  fs::path chosen = first_free(placed, ext, "", false, [&](const fs::path& candidate) {
    return held_.contains(candidate) || (!replace && exists_on_disk(candidate));
  });
  held_.insert(chosen);
  return chosen;
}

void OutputClaims::release(const fs::path& output) {
  std::lock_guard lock(mutex_);
  held_.erase(output);
}

bool is_output_name(std::string_view filename) {
  const std::size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view stem = filename.substr(0, dot);
  if (stem.ends_with(kOptimizedSuffix)) return true;
  const std::size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == stem.size()) return false;
  const std::string_view counter = stem.substr(dash + 1);
  if (counter.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return stem.substr(0, dash).ends_with(kOptimizedSuffix);
}

fs::path output_path_for(const fs::path& source, std::string_view ext, bool overwrite) {
  if (overwrite) return replace_extension(source, ext);
  return first_free_beside(source, ext, exists_on_disk);
}

fs::path output_folder(const fs::path& output) {
  return output.has_parent_path() ? output.parent_path() : fs::path(".");
}

Status write_atomically(const fs::path& folder, const fs::path& output,
                        std::span<const std::uint8_t> bytes) {
  // The replaced file's permission bits and group carry over, so a private
  // photo stays private; with no file there the new one gets the usual 0666
  // less umask.
  struct stat replaced {};
  os::TemporaryFile options;
  if (::stat(output.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    options.mode = replaced.st_mode & 0777;
    options.group = replaced.st_gid;
    // Flushed before a rename that replaces a file, so that a crash cannot
    // leave an empty or partial file under the name of the file it replaced.
    options.flush = true;
  }
  stale_sweeps().sweep_once(folder);
  Result<fs::path> temp = os::write_temporary(folder, bytes, options);
  if (!temp) return write_error(kWriteTempError, temp.error());
  if (Status placed = os::commit_replacing(*temp, output); !placed) {
    return write_error(kRenameError, placed.error());
  }
  return {};
}

Result<fs::path> write_new_file(const fs::path& folder, fs::path output,
                                std::span<const std::uint8_t> bytes,
                                const std::function<fs::path(const fs::path& taken)>& next_name) {
  stale_sweeps().sweep_once(folder);
  Result<fs::path> temp = os::write_temporary(folder, bytes);
  if (!temp) return write_error(kWriteTempError, temp.error());
  for (;;) {
    Result<bool> placed = os::commit_new(*temp, output);
    if (!placed) return write_error(kRenameError, placed.error());
    if (*placed) return output;
    output = next_name(output);
  }
}

}  // namespace orveth
