#include "commands/intake.h"

#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/codec/decode.h"
#include "platform/codec/probe.h"
#include "platform/os/file_status.h"
#include "lib/path_text.h"
#include "platform/os/uuid.h"
#include "platform/os/walk.h"

namespace orveth {
namespace {


// The last component of a path as given; trailing slashes do not count.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The web formats' rows of the codec's extension table. Their extensions are
// ASCII, and no non-ASCII character lower-cases to one of them as a whole, so
// the table's ASCII comparison is the Unicode lower-cased comparison.
const codec::ExtensionFormat* accepted_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const codec::ExtensionFormat* row = codec::find_extension(name.substr(dot + 1));
  return row != nullptr && row->web ? row : nullptr;
}

// The format a listed file is recorded with: "jpg" for both JPEG names, the
// extension itself for the others.
std::string_view format_text(const codec::ExtensionFormat& row) {
  return row.format == codec::ImageFormat::Jpeg ? "jpg" : row.extension;
}

// Names that reach this point carry an accepted extension, so they are never
// "", "." or "..". A name that is not UTF-8 is shown with U+FFFD in place of
// its invalid bytes: it is only ever shown, never opened.
std::string filename_of(std::string_view name) {
  return utf8_lossy(name);
}

class Intake {
 public:
  void take(const std::string& given) {
    auto status = os::file_status(given);
    if (!status) return;
    if (status->kind == os::FileKind::Folder) {
      os::walk(
          given,
          [this](const os::WalkEntry& entry) {
            if (entry.kind == os::WalkKind::RegularFile) probe(entry.path.native());
          },
          visited_folders_);
    } else if (status->kind == os::FileKind::RegularFile) {
      probe(given);
    }
  }

  std::vector<FileEntry> entries() && { return std::move(entries_); }

 private:
  void probe(const std::string& path) {
    const std::string_view name = last_component(path);
    const codec::ExtensionFormat* accepted = accepted_extension(name);
    if (accepted == nullptr) return;
    auto found = locate(path, name);
    if (!found) return;
    std::string key = path_text(found->real);
    if (!seen_.insert(key).second) return;
    const auto& status = found->status;
    if (!status) return;

    FileEntry entry;
    if (auto dimensions = codec::read_dimensions(path, accepted->format)) {
      entry.width = dimensions->width;
      entry.height = dimensions->height;
    }
    entry.id = ids_.next();
    entry.path = std::move(key);
    entry.filename = filename_of(name);
    entry.format = std::string(format_text(*accepted));
    entry.size = status->size;
    entries_.push_back(std::move(entry));
  }

  struct Located {
    std::filesystem::path real;
    Result<os::FileStatus> status;
  };

  // The real path and the status (following links) of `path`. A file that is
  // not a link lives at its folder's real path joined with its name, and its
  // own status is the followed one; folders' real paths are remembered, which
  // spares a full resolution per file of a walked tree.
  std::optional<Located> locate(const std::string& path, std::string_view name) {
    const std::size_t slash = path.rfind('/');
    auto own = os::link_status(path);
    if (slash == std::string::npos || path.back() == '/' || !own || own->is_link) {
      auto real = os::real_path(path);
      if (!real) return std::nullopt;
      return Located{std::move(real).value(), os::file_status(path)};
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    auto cached = real_folders_.find(folder);
    if (cached == real_folders_.end()) {
      auto real = os::real_path(folder);
      cached = real_folders_
                   .emplace(folder, real ? std::optional(std::move(real).value()) : std::nullopt)
                   .first;
    }
    if (!cached->second) return std::nullopt;
    return Located{*cached->second / name, own->status};
  }

  std::vector<FileEntry> entries_;
  os::UuidBatch ids_;
  std::unordered_set<std::string> seen_;
  // Shared by the walks of one call: a folder reached again (through links or
  // because two given folders overlap) is not listed again; its files would
  // all resolve to paths already seen.
  os::VisitedFolders visited_folders_;
  std::unordered_map<std::string, std::optional<std::filesystem::path>> real_folders_;
};

}  // namespace

std::vector<FileEntry> add_paths(const std::vector<std::string>& paths) {
  Intake intake;
  // Each path as the exact bytes its text stands for (path_text.h).
  for (const std::string& path : paths) intake.take(path_from_text(path).native());
  return std::move(intake).entries();
}

}  // namespace orveth
