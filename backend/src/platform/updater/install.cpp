#include "platform/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "lib/os_error.h"
#include "platform/os/atomic_write.h"
#include "platform/os/remove_tree.h"
#include "platform/updater/bundle_marker.h"
#include "platform/updater/bundle_path.h"
#include "platform/updater/extract.h"

namespace orveth::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReceivingPrefix = ".orveth-update-new-";

// Removes the folder it holds when it goes out of scope, unless released.
class TempFolder {
 public:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  // Whatever modes the package gave its folders: a read-only one is made
  // writable first (inside this folder only).
  ~TempFolder() {
    if (!path_.empty()) os::remove_tree(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// A move refused for lack of permission: only a privileged move could go on.
bool is_permission_refusal(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// The bundle's folder takes no new entries from us, for lack of permission or
// because it lies on a read-only file system: we could not move the bundle
// either, so this ends like a refused move.
// The file system or the kernel cannot exchange two folders in one step.
bool is_exchange_unsupported(const std::error_code& ec) {
  return ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
         ec == std::errc::operation_not_supported;
}

bool refuses_new_entries(const std::error_code& ec) {
  return is_permission_refusal(ec) || ec == std::errc::read_only_file_system;
}

// ".orveth-update-{purpose}-{pid}-{uuid}", so that a later install can tell
// the folders of a process that was killed midway from those of one still
// running.
Result<fs::path> make_temp_folder(const fs::path& parent, std::string_view purpose) {
  const fs::path path =
      parent / os::owned_temporary_name(".orveth-update-" + std::string(purpose) + "-");
  std::error_code ec;
  if (!fs::create_directory(path, ec) || ec) {
    if (refuses_new_entries(ec)) return make_error(std::string(kMoveIntoPlaceFailed));
    return make_error(os_error_text(ec ? ec : std::make_error_code(std::errc::file_exists)));
  }
  return path;
}

// Moves the bundle aside and the new one in, moving the old one back when the
// second move fails.
Status move_in_two_steps(const fs::path& receiving, const fs::path& bundle, const MovePath& move) {
  auto keeping_path = make_temp_folder(bundle.parent_path(), "old");
  if (!keeping_path) return make_error(keeping_path.error());
  TempFolder keeping(*keeping_path);
  const fs::path kept = keeping.path() / "current_app";
  if (const auto aside = move(bundle, kept)) {
    if (is_permission_refusal(aside)) return make_error(std::string(kMoveIntoPlaceFailed));
    return make_error(os_error_text(aside));
  }
  if (const auto in_place = move(receiving, bundle)) {
    // Never delete the only copy of the old bundle: it stays in the keeping
    // folder when it cannot be moved back.
    if (move(kept, bundle)) keeping.release();
    return make_error(os_error_text(in_place));
  }
  return {};
}

}  // namespace

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Status install_package(std::span<const unsigned char> package, const fs::path& bundle_path,
                       const FolderMoves& moves) {
  std::error_code ec;
  const fs::path bundle = fs::absolute(bundle_path, ec).lexically_normal();
  if (ec) return make_error(os_error_text(ec));
  const fs::path parent = bundle.parent_path();

  // Unpacked bundles that a killed install left behind are of no use. (A kept
  // old bundle that could not be moved back is left alone: it may be the only
  // copy.)
  os::remove_stale_temporaries(parent, kReceivingPrefix);
  auto receiving_path = make_temp_folder(parent, "new");
  if (!receiving_path) return make_error(receiving_path.error());
  TempFolder receiving(*receiving_path);

  if (auto unpacked = unpack_package(package, receiving.path()); !unpacked) return unpacked;
  if (kBundleRule == BundleRule::marked_folder && !holds_bundle_marker(receiving.path())) {
    return make_error(std::string(kPackageNotABundle));
  }

  // After the exchange the receiving folder holds the old bundle, which goes
  // with it.
  if (const auto exchanged = moves.exchange(receiving.path(), bundle)) {
    if (is_permission_refusal(exchanged)) return make_error(std::string(kMoveIntoPlaceFailed));
    if (!is_exchange_unsupported(exchanged)) return make_error(os_error_text(exchanged));
    if (auto moved = move_in_two_steps(receiving.path(), bundle, moves.move); !moved) return moved;
  }

  // Marks the bundle as changed for the system's caches, as `touch` does: its
  // access and modification times become now. A failure changes nothing else.
  (void)::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
  return {};
}

}  // namespace orveth::updater
