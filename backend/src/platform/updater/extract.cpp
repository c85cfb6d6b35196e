#include "platform/updater/extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "lib/fill.h"
#include "platform/os/os_error.h"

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

// A relative link target must not climb above the destination when read
// from the link's own folder.
bool link_target_stays_inside(const fs::path& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  long depth = static_cast<long>(components(link.parent_path().native()).size());
  for (const auto& part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Links that each stay inside may still lead outside through one another
// ("a" → "." and "b" → "a/.."), so every link is resolved once all exist.
Status check_links(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec || !is_within(resolved, root))
      return outside(it->path().lexically_relative(root).native());
  }
  if (ec) return make_error(os::os_error_text(ec));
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
    archive_entry_set_hardlink(entry, (root / *target).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_target_stays_inside(*inner, target)) return outside(name);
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
  if (ec) return make_error(os::os_error_text(ec));

  const std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  const std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return make_error("The package reader could not be started");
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
