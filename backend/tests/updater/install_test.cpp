// Installation of update packages into a temporary bundle: unpacking with the
// first path component dropped, refusal of entries that would land outside,
// the two moves with roll-back, and clean-up in every outcome.
#include "platform/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

#include "lib/os_error.h"
#include "platform/updater/extract.h"
#include "support/release_site.h"

namespace orveth::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// An archive entry to write: type is an AE_IF* file type, and link is the symlink target for
// AE_IFLNK or the hard-link source when hardlink is set.
struct Entry {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;  // file contents
  std::string link;  // symlink target or hard-link source
  bool hardlink = false;
};

// A gzip-compressed tar archive written in memory, for entries GNU tar would not make.
Bytes tar_gz(const std::vector<Entry>& entries) {
  // The archive is written into a fixed 1 MiB buffer, and archive_write_open_memory reports the
  // bytes used through `used`.
  Bytes out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  // Entries are written in the order given, so a test can put a hard link before its source or a
  // link before its target.
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    // Folders get 0755 and every other entry 0644; links and hard links carry size 0 because their
    // data is empty.
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the gzip trailer, so `used` is final only after it; the buffer is then cut to
  // that size.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// The marker entry, holding the identifier and a trailing line feed, at the top of the App folder.
const Entry kMarker{"App/.orveth-bundle", AE_IFREG, "app.orveth.desktop\n"};

// A marked bundle holding one program.
Bytes small_package() {
  // With App dropped on install, the bundle ends up with .orveth-bundle and an orveth file holding
  // "new".
  return tar_gz({{"App/", AE_IFDIR}, kMarker, {"App/orveth", AE_IFREG, "new"}});
}

// Runs `install_package` in a child process that first calls `confine` (which
// may give up root or remount a folder) and answers with the child's error
// text, "installed", or nullopt when `confine` is not permitted here.
std::optional<std::string> install_in_child(const Bytes& package, const fs::path& bundle,
                                            const std::function<bool()>& confine) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t child = fork();
  // The child closes the read end, runs confine and exits 2 when confine fails, which the parent
  // reads as not permitted.
  if (child == 0) {
    close(out[0]);
    if (confine && !confine()) _exit(2);
    const Status installed = install_package(package, bundle);
    const std::string text = installed.ok() ? "installed" : installed.error();
    const bool written =
        write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit skips atexit handlers and stdio flushing, so the forked copy of the test runner does
    // not run them a second time.
    _exit(written ? 0 : 1);
  }
  // The parent closes its write end, so read reaches end of file once the child's end closes when
  // it exits.
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Exit 2 is kept for a refused confine; any other abnormal end becomes "the child failed".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return text;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets apps/Orveth with two old files, and before_ records the whole apps folder so
    // that refusals can be checked against it.
    parent_ = dir_.path() / "apps";
    bundle_ = parent_ / "Orveth";
    test::write_file(bundle_ / "orveth", "old program");
    test::write_file(bundle_ / "share" / "old.txt", "old data");
    before_ = test::snapshot(parent_);
  }

  // Only the bundle remains beside it: no temporary folder is left behind.
  void expect_only_bundle_in_parent() {
    // directory_iterator gives no set order, which does not matter here because exactly one name
    // is expected.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Orveth"});
  }

  test::TempDir dir_;
  fs::path parent_;
  fs::path bundle_;
  std::map<std::string, std::string> before_;
};

TEST_F(Install, AGoodPackageReplacesTheBundle) {
  // Made by GNU tar: a folder with an executable, a nested file and a link inside.
  const fs::path source = dir_.path() / "src" / "Orveth.app";
  test::write_file(source / "orveth", "new program");
  fs::permissions(source / "orveth", fs::perms::owner_exec, fs::perm_options::add);
  test::write_file(source / "lib" / "data.bin", std::string(70000, 'd'));
  fs::create_symlink("lib/data.bin", source / "current");
  // lib/again reaches lib/data.bin through the link current without leaving the folder, so it must
  // be accepted.
  fs::create_symlink("../current", source / "lib" / "again");  // through another link, inside
  // The hard link must arrive as a second file with the same bytes.
  fs::create_hard_link(source / "orveth", source / "orveth-again");
  test::mark_bundle(source);
  test::make_tar_gz(source, dir_.path() / "package.tar.gz");

  const Status installed =
      install_package(bytes_of(test::read_file(dir_.path() / "package.tar.gz")), bundle_);
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The expected map lists folders as dir, files as file: plus their bytes and links as link: plus
  // their target, so both links must arrive as links.
  EXPECT_EQ(test::snapshot(bundle_),
            (std::map<std::string, std::string>{{".orveth-bundle", "file:app.orveth.desktop\n"},
                                                {"orveth", "file:new program"},
                                                {"orveth-again", "file:new program"},
                                                {"lib/again", "link:../current"},
                                                {"lib", "dir"},
                                                {"lib/data.bin", "file:" + std::string(70000, 'd')},
                                                {"current", "link:lib/data.bin"}}));
  // The owner's execute bit set on the source program survives the install.
  EXPECT_NE(fs::status(bundle_ / "orveth").permissions() & fs::perms::owner_exec, fs::perms::none);
  expect_only_bundle_in_parent();
}

TEST_F(Install, RefusesEntriesThatWouldLandOutsideAndLeavesTheBundle) {
  // top and file make a valid start for cases that add one bad entry after them.
  const Entry top{"App/", AE_IFDIR};
  const Entry file{"App/orveth", AE_IFREG, "new"};
  const struct {
    const char* name;
    Bytes package;
    std::string error;
  } cases[] = {
      {"dot-dot", tar_gz({top, file, {"App/../../evil", AE_IFREG, "x"}}),
       "The package entry `App/../../evil` would be unpacked outside the application folder"},
      {"leading dot-dot", tar_gz({{"../evil", AE_IFREG, "x"}}),
       "The package entry `../evil` would be unpacked outside the application folder"},
      {"absolute", tar_gz({top, {"/tmp/orveth-evil", AE_IFREG, "x"}}),
       "The package entry `/tmp/orveth-evil` would be unpacked outside the application folder"},
      {"escaping link", tar_gz({top, file, {"App/link", AE_IFLNK, "", "../../outside"}}),
       "The package entry `App/link` would be unpacked outside the application folder"},
      {"absolute link", tar_gz({top, {"App/link", AE_IFLNK, "", "/etc"}}),
       "The package entry `App/link` would be unpacked outside the application folder"},
      {"links escaping together",
       tar_gz({top, file, {"App/b", AE_IFLNK, "", "a/.."}, {"App/a", AE_IFLNK, "", "."}}),
       "The package entry `b` would be unpacked outside the application folder"},
      {"hard link outside", tar_gz({top, {"App/h", AE_IFREG, "", "../x", true}}),
       "The package entry `App/h` would be unpacked outside the application folder"},
      {"link through a link to a place not there yet",
       tar_gz({top, file, {"App/a", AE_IFLNK, "", "."}, {"App/b", AE_IFLNK, "", "a/../not_yet"}}),
       "The package entry `App/b` would be unpacked outside the application folder"},
      {"links in a loop",
       tar_gz({top, file, {"App/x", AE_IFLNK, "", "y"}, {"App/y", AE_IFLNK, "", "x"}}),
       "The package entry `x` would be unpacked outside the application folder"},
      {"hard link to a deep link",
       tar_gz({top, file, {"App/d1/d2/d3/", AE_IFDIR}, {"App/d1/d2/d3/l", AE_IFLNK, "", "../../../x"},
               {"App/h", AE_IFREG, "", "App/d1/d2/d3/l", true}}),
       "The package entry `App/h` is a hard link to something other than a file unpacked before "
       "it"},
      {"hard link to a folder",
       tar_gz({top, file, {"App/d/", AE_IFDIR}, {"App/h", AE_IFREG, "", "App/d", true}}),
       "The package entry `App/h` is a hard link to something other than a file unpacked before "
       "it"},
      {"hard link to a file unpacked after it",
       tar_gz({top, {"App/h", AE_IFREG, "", "App/orveth", true}, file}),
       "The package entry `App/h` is a hard link to something other than a file unpacked before "
       "it"},
      {"hard link through a linked folder",
       tar_gz({top, {"App/d/f", AE_IFREG, "x"}, {"App/dl", AE_IFLNK, "", "d"},
               {"App/h", AE_IFREG, "", "App/dl/f", true}}),
       "The package entry `App/h` is a hard link to something other than a file unpacked before "
       "it"},
      {"device", tar_gz({top, {"App/dev", AE_IFCHR}}),
       "The package entry `App/dev` is neither a file, a folder nor a link"},
      {"file without folder", tar_gz({{"orveth", AE_IFREG, "x"}}),
       "The package entry `orveth` is not inside the package's top-level folder"},
      {"nothing inside", tar_gz({top}), "The package holds no files"},
      {"no bundle marker", tar_gz({top, file}),
       "The package is not an Orveth bundle: its top-level folder holds no `.orveth-bundle` "
       "marker"},
      {"marker of another program", tar_gz({top, file, {"App/.orveth-bundle", AE_IFREG, "x\n"}}),
       "The package is not an Orveth bundle: its top-level folder holds no `.orveth-bundle` "
       "marker"},
      {"marker below the top-level folder",
       tar_gz({top, file, {"App/sub/.orveth-bundle", AE_IFREG, "app.orveth.desktop\n"}}),
       "The package is not an Orveth bundle: its top-level folder holds no `.orveth-bundle` "
       "marker"},
  };
  // Every refused case must leave the apps folder as before_ and create neither evil target.
  for (const auto& c : cases) {
    const Status installed = install_package(c.package, bundle_);
    ASSERT_FALSE(installed.ok()) << c.name;
    // Most errors name the archive path, but the cases found among links name b or x without App/;
    // each text is compared exactly.
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(test::snapshot(parent_), before_) << c.name;
    EXPECT_FALSE(fs::exists(dir_.path() / "evil")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/orveth-evil")) << c.name;
  }
  // Bytes that are not an archive at all are refused as well; only the unchanged folder is checked
  // here, not the error text.
  const Status garbage = install_package(bytes_of("not a package"), bundle_);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(test::snapshot(parent_), before_);
}

// The bundle's path is never empty: the new bundle takes its place in one
// exchange, and the two renames are used only where the exchange is refused.
TEST_F(Install, ExchangesTheBundleInOneStep) {
  // The counters wrap the real exchange and rename, so the install really happens while its steps
  // are counted.
  int exchanges = 0;
  int moves = 0;
  const FolderMoves counted{
      .exchange =
          [&](const fs::path& a, const fs::path& b) {
            ++exchanges;
            return os::exchange_paths(a, b);
          },
      .move =
          [&](const fs::path& from, const fs::path& to) {
            ++moves;
            return rename_path(from, to);
          },
  };
  const Status installed = install_package(small_package(), bundle_, counted);
  ASSERT_TRUE(installed.ok()) << installed.error();
  // Two moves mean the exchange was refused and the pair of renames was used, so the single
  // exchange cannot be checked here.
  if (moves == 2) GTEST_SKIP() << "this file system refuses RENAME_EXCHANGE";
  EXPECT_EQ(exchanges, 1);
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(test::read_file(bundle_ / "orveth"), "new");
  expect_only_bundle_in_parent();
}

TEST_F(Install, MoveFailuresLeaveTheOldBundleInPlace) {
  const Bytes package = small_package();
  // A refused exchange or move ends with kMoveIntoPlaceFailed, while busy or cross-device errors
  // keep their own os_error_text; invalid_argument makes the install fall back to two renames.
  const auto refused = std::make_error_code(std::errc::permission_denied);
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  const auto cross_device = std::make_error_code(std::errc::cross_device_link);
  const auto unsupported = std::make_error_code(std::errc::invalid_argument);
  const struct {
    const char* name;
    std::error_code exchange;  // what the exchange answers
    int failing_move;  // then, 1: moving the bundle aside fails, 2: moving the new one in fails
    std::error_code error;
    std::string message;
  } cases[] = {
      {"exchange refused", refused, 0, {}, std::string(kMoveIntoPlaceFailed)},
      {"exchange fails", busy, 0, {}, os_error_text(busy)},
      {"no exchange here, aside refused", unsupported, 1, refused,
       std::string(kMoveIntoPlaceFailed)},
      {"no exchange here, aside fails", unsupported, 1, busy, os_error_text(busy)},
      {"no exchange here, in place fails, rolled back", unsupported, 2, cross_device,
       os_error_text(cross_device)},
  };
  // In the rolled-back case move 2 fails and a third, real move restores the old bundle, so the
  // snapshot still matches.
  for (const auto& c : cases) {
    int calls = 0;
    const FolderMoves moves{
        .exchange = [&](const fs::path&, const fs::path&) { return c.exchange; },
        .move =
            [&](const fs::path& from, const fs::path& to) {
              // calls counts the moves within one case: move 1 sets the bundle aside and move 2
              // moves the new one in. A failing_move of 0 never matches, because ++calls starts at
              // 1.
              return ++calls == c.failing_move ? c.error : rename_path(from, to);
            },
    };
    const Status installed = install_package(package, bundle_, moves);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error(), c.message) << c.name;
    EXPECT_EQ(test::snapshot(parent_), before_) << c.name;
  }
}

TEST_F(Install, WithoutTheExchangeTwoRenamesInstall) {
  // ENOSYS, EINVAL and EOPNOTSUPP must each count as no exchange and lead to the two renames.
  for (const auto unsupported : {ENOSYS, EINVAL, EOPNOTSUPP}) {
    // SetUp runs again so each code starts from a new old bundle and a new before_.
    SetUp();
    // Only exchange is replaced; the moves are left to FolderMoves's default.
    const FolderMoves moves{.exchange = [&](const fs::path&, const fs::path&) {
      return std::error_code(unsupported, std::system_category());
    }};
    const Status installed = install_package(small_package(), bundle_, moves);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(test::read_file(bundle_ / "orveth"), "new");
    expect_only_bundle_in_parent();
  }
}

TEST_F(Install, AnOldBundleThatCannotBeMovedBackIsKeptNotDeleted) {
  const auto failure = std::make_error_code(std::errc::io_error);
  int calls = 0;
  const FolderMoves moves{
      .exchange =
          [](const fs::path&, const fs::path&) {
            return std::make_error_code(std::errc::function_not_supported);
          },
      .move =
          [&](const fs::path& from, const fs::path& to) {
            // Move 1 really sets the old bundle aside; moving the new one in and moving the old
            // one back both return io_error.
            return ++calls == 1 ? rename_path(from, to)
                                : failure;  // both the move in and the move back fail
          },
  };
  const Status installed = install_package(small_package(), bundle_, moves);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), os_error_text(failure));
  std::vector<fs::path> kept;
  // Exactly one entry must remain in the parent, and its current_app must hold the old program.
  for (const auto& e : fs::directory_iterator(parent_)) kept.push_back(e.path() / "current_app");
  ASSERT_EQ(kept.size(), 1u) << "only the keeping folder is left";
  EXPECT_EQ(test::read_file(kept[0] / "orveth"), "old program");
}

TEST_F(Install, RefreshesBothTimesOfTheInstalledBundle) {
  // Both times are made old once the new bundle is in place, so only the
  // final refresh can make them recent.
  const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  bool swapped = false;
  // After a successful exchange, both times of b are set old; utimensat with flags 0 follows the
  // path and sets the access and modification times together.
  const FolderMoves moves{.exchange = [&](const fs::path& a, const fs::path& b) {
    const std::error_code ec = os::exchange_paths(a, b);
    if (!ec) {
      swapped = true;
      EXPECT_EQ(::utimensat(AT_FDCWD, b.c_str(), old_times, 0), 0);
    }
    return ec;
  }};
  const std::time_t start = std::time(nullptr);
  const Status installed = install_package(small_package(), bundle_, moves);
  ASSERT_TRUE(installed.ok()) << installed.error();
  if (!swapped) GTEST_SKIP() << "this file system refuses RENAME_EXCHANGE";
  struct stat st {};
  ASSERT_EQ(::stat(bundle_.c_str(), &st), 0);
  // One second of slack covers time() cutting to whole seconds.
  EXPECT_GE(st.st_atim.tv_sec, start - 1);
  EXPECT_GE(st.st_mtim.tv_sec, start - 1);
}

// The bundle's folder refuses the temporary folders: for lack of permission
// (the child becomes "nobody"; only root may write the folder) or because it
// is read-only (the child remounts it so in its own mount namespace).
TEST_F(Install, AFolderThatRefusesTheTemporaryFoldersEndsLikeARefusedMove) {
  const Bytes package = small_package();
  const std::string parent = parent_.string();
  // 0711 on dir_ and on apps lets another user reach the bundle path but not create anything in
  // apps.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(parent_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // Supplementary groups and the gid are dropped before the uid, because after setuid to 65534
  // they could no longer be changed.
  const struct {
    const char* name;
    fs::path bundle;
    std::function<bool()> confine;
    std::string error;
  } cases[] = {
      {"no permission", bundle_,
       [] { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; },
       std::string(kMoveIntoPlaceFailed)},
      {"read-only file system", bundle_,
       [&parent] {
         const char* folder = parent.c_str();
         // A new mount namespace, with / made recursively private so no mount made here reaches
         // the host, then apps bound onto itself and remounted read-only in this namespace only.
         return unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
       },
       std::string(kMoveIntoPlaceFailed)},
      {"other errors keep their text", parent_ / "missing" / "Orveth", nullptr,
       os_error_text(ENOENT)},
  };
  for (const auto& c : cases) {
    const auto installed = install_in_child(package, c.bundle, c.confine);
    // nullopt means confine was not permitted, for example without root; the case is noted and
    // skipped rather than failed.
    if (!installed) {
      std::printf("[  NOTE    ] %s: cannot be arranged here, not tested\n", c.name);
      continue;
    }
    // The permission and read-only refusals both end in kMoveIntoPlaceFailed, as a refused move
    // does, while a missing parent keeps the ENOENT text.
    EXPECT_EQ(*installed, c.error) << c.name;
    EXPECT_EQ(test::snapshot(parent_), before_) << c.name;
  }
}

// A package whose bundle holds a read-only folder (0500) installs, and the
// next install still removes that old bundle once it is swapped out. Run as
// "nobody" in a child, since root removes from read-only folders anyway.
TEST_F(Install, AnOldBundleWithReadOnlyFoldersIsRemovedAfterTheSwap) {
  const fs::path source = dir_.path() / "src" / "Orveth.app";
  test::write_file(source / "orveth", "new program");
  test::write_file(source / "locked" / "inner" / "data.txt", "kept read-only");
  test::mark_bundle(source);
  // The file is written before its folders are locked; inner is set to 0500 before locked, since
  // locked could not be entered or changed from inside otherwise.
  fs::permissions(source / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(source / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  test::make_tar_gz(source, dir_.path() / "package.tar.gz");
  const Bytes locked_package = bytes_of(test::read_file(dir_.path() / "package.tar.gz"));

  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // lchown changes links themselves, not their targets; every entry of apps, then apps itself,
  // goes to 65534 so that user can replace the bundle.
  for (const auto& entry : fs::recursive_directory_iterator(parent_)) {
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(parent_.c_str(), 65534, 65534), 0);
  const auto as_nobody = [] {
    // getuid() == 0 is checked first because only root can switch users; otherwise the child exits
    // 2 and the test is skipped.
    return getuid() == 0 && setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
           setuid(65534) == 0;
  };
  // The first install puts the locked bundle in place; the second swaps it out and must remove it
  // despite its read-only folders.
  for (const Bytes& package : {locked_package, small_package()}) {
    const auto installed = install_in_child(package, bundle_, as_nobody);
    if (!installed) GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(*installed, "installed");
  }
  EXPECT_EQ(test::read_file(bundle_ / "orveth"), "new");
  expect_only_bundle_in_parent();
}

}  // namespace
}  // namespace orveth::updater
