#include "platform/updater/extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "lib/fill.h"
#include "lib/os_error.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {
namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

Error archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  return make_error(text ? text : "The package could not be read");
}

Error outside(std::string_view name) {
  return make_error(fill(kEntryOutside, {name}));
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The path below the archive's top-level folder: empty for the folder itself,
// nullopt when the path is absolute or climbs with "..".
std::optional<fs::path> inner_path(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  const auto parts = components(name);
  fs::path inner;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") return std::nullopt;
    if (i > 0) inner /= parts[i];
  }
  return inner;
}

// Symlinks followed while resolving one link before it counts as a loop.
constexpr int kMaxLinkHops = 40;

// Whether the link at `link` (below `root`) leads to a place inside `root`:
// its own folder joined with `target`, resolved one component at a time, both
// lexically and through the links already on disk. A component that does not
// exist yet is taken as it reads, so a ".." after it can still not climb out.
bool link_stays_inside(const fs::path& root, const fs::path& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  std::deque<std::string> pending;
  for (auto& part : components(link.parent_path().native())) pending.push_back(std::move(part));
  for (auto& part : components(target)) pending.push_back(std::move(part));
  std::vector<std::string> reached;  // the resolved place, below root
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (reached.empty()) return false;
      reached.pop_back();
      continue;
    }
    reached.push_back(std::move(part));
    fs::path here = root;
    for (const auto& r : reached) here /= r;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(here, ec))) continue;
    const fs::path next = fs::read_symlink(here, ec);
    if (ec || ++hops > kMaxLinkHops || next.empty() || next.is_absolute()) return false;
    reached.pop_back();
    const auto parts = components(next.native());
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return true;
}

// A hard link may only name a regular file unpacked before it, reached
// without passing a link: linking to a symlink would make a second symlink
// that no check has seen.
bool is_unpacked_file(const fs::path& root, const fs::path& inner) {
  fs::path here = root;
  std::error_code ec;
  for (auto part = inner.begin(); part != inner.end(); ++part) {
    here /= *part;
    const fs::file_status status = fs::symlink_status(here, ec);
    if (std::next(part) == inner.end()) return fs::is_regular_file(status);
    if (!fs::is_directory(status)) return false;
  }
  return false;
}

// Links that each stayed inside when unpacked may lead outside through links
// unpacked after them ("b" → "a/.." before "a" → "."), so every link is
// resolved again once all exist.
Status check_links(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path inner = it->path().lexically_relative(root);
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec || !link_stays_inside(root, inner, target.native())) return outside(inner.native());
  }
  if (ec) return make_error(os_error_text(ec));
  return {};
}

Status copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return archive_failure(in);
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
      return archive_failure(out);
    }
  }
}

// Points the entry at its place inside `root`, or refuses it.
Status place_entry(archive_entry* entry, const fs::path& root, bool& skip) {
  const char* raw_name = archive_entry_pathname(entry);
  const std::string name = raw_name ? raw_name : "";
  const auto inner = inner_path(name);
  if (!inner) return outside(name);
  skip = inner->empty();  // the top-level folder itself
  if (skip) {
    if (archive_entry_filetype(entry) != AE_IFDIR) return make_error(fill(kNotInFolder, {name}));
    return {};
  }

  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const auto target = inner_path(hardlink);
    if (!target || target->empty()) return outside(name);
    if (!is_unpacked_file(root, *target)) return make_error(fill(kBadHardLink, {name}));
    archive_entry_set_hardlink(entry, (root / *target).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_stays_inside(root, *inner, target)) return outside(name);
        break;
      }
      default:
        return make_error(fill(kUnsupportedEntry, {name}));
    }
  }
  archive_entry_set_pathname(entry, (root / *inner).c_str());
  return {};
}

}  // namespace

Status unpack_package(std::span<const unsigned char> package, const fs::path& destination) {
  std::error_code ec;
  // Resolved once, so that the checks against links on the way see no link in the root itself.
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return make_error(os_error_text(ec));

  const std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  const std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return make_error(std::string(kReaderFailed));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return archive_failure(in.get());
  }

  bool unpacked_any = false;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_failure(in.get());
    bool skip = false;
    if (auto placed = place_entry(entry, root, skip); !placed) return placed;
    if (skip) continue;
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return archive_failure(out.get());
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return archive_failure(out.get());
    unpacked_any = true;
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return archive_failure(out.get());
  if (!unpacked_any) return make_error(std::string(kEmptyPackage));
  return check_links(root);
}

}  // namespace orveth::updater
