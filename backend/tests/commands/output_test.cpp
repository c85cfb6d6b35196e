/*
 * Tests for how outputs are named and written: `output_path_for` picks a name beside the source
 * or, in overwrite mode, swaps the extension; `OutputClaims` holds names so that concurrent
 * workers never get the same one; `write_atomically` writes a temp file and renames it over the
 * output; `write_new_file` never replaces a file and asks a callback for another name. Each test
 * works in its own `TempDir` and checks `names_in` afterwards, so a leftover temp file fails it.
 * Tests that change the umask, a resource limit or a signal disposition restore it straight after
 * the call, before any assertion can return early.
 */
#include "commands/output.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;
using test::names_in;
using test::TempDir;

// The span borrows the text's storage and copies nothing, so it must not outlive the string; every
// call here uses it inside one full expression, where a temporary string still lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only the last extension is dropped ("archive.tar.png" keeps ".tar"), and a name whose only dot
// is its first has no extension (".hidden"). The name with raw high bytes falls back to the stem
// "output".
TEST(OutputPathFor, NamesTheOutputBesideTheSource) {
  TempDir dir;
  struct Case {
    std::string source, ext, expected;
  };
  for (const Case& c : {
           Case{"photo.jpg", "jpg", "photo_OPTIMIZED.jpg"},
           Case{"photo.png", "webp", "photo_OPTIMIZED.webp"},
           Case{"photo.jpeg", "jpg", "photo_OPTIMIZED.jpg"},
           Case{"archive.tar.png", "png", "archive.tar_OPTIMIZED.png"},
           Case{".hidden.png", "png", ".hidden_OPTIMIZED.png"},
           Case{".hidden", "png", ".hidden_OPTIMIZED.png"},
           Case{"README", "jpg", "README_OPTIMIZED.jpg"},
           Case{"photo_OPTIMIZED.jpg", "jpg", "photo_OPTIMIZED_OPTIMIZED.jpg"},
           Case{"bad\xff\xfename.png", "png", "output_OPTIMIZED.png"},
       }) {
    EXPECT_EQ(output_path_for(dir.path() / c.source, c.ext, false), dir.path() / c.expected)
        << c.source;
  }
  // A bare file name gets no folder added, while "/" has no file name at all and ends up as
  // "./output_OPTIMIZED.png".
  EXPECT_EQ(output_path_for("photo.jpg", "jpg", false), fs::path("photo_OPTIMIZED.jpg"));
  EXPECT_EQ(output_path_for("/photo.jpg", "jpg", false), fs::path("/photo_OPTIMIZED.jpg"));
  EXPECT_EQ(output_path_for("/", "png", false), fs::path("./output_OPTIMIZED.png"));
}

// Numbering starts at -1 once the plain name is taken, and each later name skips any path that
// exists, whether it is a file or a folder.
TEST(OutputPathFor, CountsUpPastEveryTakenName) {
  TempDir dir;
  const fs::path source = dir.path() / "photo.jpg";
  write_file(source, "x");
  EXPECT_EQ(output_path_for(source, "jpg", false), dir.path() / "photo_OPTIMIZED.jpg");
  write_file(dir.path() / "photo_OPTIMIZED.jpg", "x");
  EXPECT_EQ(output_path_for(source, "jpg", false), dir.path() / "photo_OPTIMIZED-1.jpg");
  fs::create_directory(dir.path() / "photo_OPTIMIZED-1.jpg");  // a folder counts as taken
  EXPECT_EQ(output_path_for(source, "jpg", false), dir.path() / "photo_OPTIMIZED-2.jpg");
  // A dangling link fails the status query, so its name counts as free.
  fs::create_symlink(dir.path() / "gone", dir.path() / "photo_OPTIMIZED-2.jpg");
  EXPECT_EQ(output_path_for(source, "jpg", false), dir.path() / "photo_OPTIMIZED-2.jpg");
}

// Overwrite mode checks nothing on disk: photo.webp exists yet is returned. The target extension
// replaces any other in lower case (".jpeg" and ".PNG" both change), and a path ending in a slash
// comes back unchanged.
TEST(OutputPathFor, OverwriteReplacesTheExtensionWithoutLooking) {
  TempDir dir;
  write_file(dir.path() / "photo.webp", "taken");
  struct Case {
    fs::path source;
    std::string ext;
    fs::path expected;
  };
  for (const Case& c : {
           Case{dir.path() / "photo.png", "webp", dir.path() / "photo.webp"},
           Case{"/a/photo.png", "png", "/a/photo.png"},
           Case{"/a/photo", "jpg", "/a/photo.jpg"},
           Case{"/a/photo.jpeg", "jpg", "/a/photo.jpg"},
           Case{"/a/photo.PNG", "png", "/a/photo.png"},
           Case{"/a/archive.tar.png", "png", "/a/archive.tar.png"},
           Case{"/a/.hidden", "png", "/a/.hidden.png"},
           Case{"/a/dir/", "png", "/a/dir/"},
       }) {
    EXPECT_EQ(output_path_for(c.source, c.ext, true), c.expected) << c.source;
  }
}

// No file is ever written here: a claim alone marks the name as taken. So a second source of the
// same stem counts on to -1, and a released name can be handed out again.
TEST(OutputClaims, HeldNameIsTakenUntilReleased) {
  TempDir dir;
  const fs::path source = dir.path() / "photo.png";
  OutputClaims claims;
  const fs::path first = claims.claim_beside(source, "webp");
  const fs::path second = claims.claim_beside(dir.path() / "photo.jpg", "webp");
  EXPECT_EQ(first, dir.path() / "photo_OPTIMIZED.webp");
  EXPECT_EQ(second, dir.path() / "photo_OPTIMIZED-1.webp");
  claims.release(first);
  EXPECT_EQ(claims.claim_beside(source, "webp"), first);
}

// Sixteen threads, half with photo.png and half with photo.jpg (both stem "photo"), make 320
// claims that must all differ.
TEST(OutputClaims, ConcurrentWorkersNeverShareAName) {
  TempDir dir;
  OutputClaims claims;
  constexpr int kThreads = 16, kEach = 20;
  std::vector<std::vector<fs::path>> chosen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path source = dir.path() / (t % 2 ? "photo.png" : "photo.jpg");
      for (int i = 0; i < kEach; ++i) chosen[t].push_back(claims.claim_beside(source, "webp"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<fs::path> distinct;
  for (const auto& list : chosen) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kEach});
  EXPECT_TRUE(distinct.contains(dir.path() / "photo_OPTIMIZED.webp"));
  // 320 claims give the plain name plus -1 through -319, so no number in between was skipped.
  EXPECT_TRUE(distinct.contains(dir.path() / "photo_OPTIMIZED-319.webp"));
}

// Empty, short and 300000-byte data replace the same output in turn; after each write the folder
// holds only out.png, so the temp file was renamed away.
TEST(WriteAtomically, WritesTheBytesAndLeavesOnlyTheOutput) {
  TempDir dir;
  const fs::path output = dir.path() / "out.png";
  const std::string big(300000, 'z');
  for (const std::string& data : {std::string(), std::string("first"), big}) {
    ASSERT_TRUE(write_atomically(dir.path(), output, bytes_of(data)).ok());
    EXPECT_EQ(read_file(output), data);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.png"});
  }
}

// 0666 under a mask of 027 gives 0640; the mask is put back before the result is asserted.
TEST(WriteAtomically, NewFileHasMode0666UnderTheUmask) {
  TempDir dir;
  const fs::path output = dir.path() / "out.jpg";
  const mode_t previous = ::umask(027);
  const Status written = write_atomically(dir.path(), output, bytes_of("x"));
  ::umask(previous);
  ASSERT_TRUE(written.ok());
  struct stat st;
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The folder argument is a regular file, so the temp file cannot be created in it (ENOTDIR, 20)
// and nothing new appears.
TEST(WriteAtomically, FolderThatCannotHoldFilesFailsToCreateTheTemp) {
  TempDir dir;
  write_file(dir.path() / "file", "not a folder");
  const Status written =
      write_atomically(dir.path() / "file", dir.path() / "file" / "out.png", bytes_of("x"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to write temp file: Not a directory (os error 20)");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
}

// Renaming a file onto a non-empty folder fails with EISDIR (21); the temp file is removed and the
// folder's content is left as it was.
TEST(WriteAtomically, FailedRenameRemovesTheTemp) {
  TempDir dir;
  const fs::path output = dir.path() / "photo.png";
  fs::create_directory(output);
  write_file(output / "inside", "kept");
  const Status written = write_atomically(dir.path(), output, bytes_of("new bytes"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to rename temp to output: Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.png"});
  EXPECT_EQ(read_file(output / "inside"), "kept");
}

// A file-size limit makes the write itself fail part way; the partial temp
// file must not stay behind and the old output must survive.
TEST(WriteAtomically, FailedWriteRemovesThePartialTemp) {
  TempDir dir;
  const fs::path output = dir.path() / "photo.jpg";
  write_file(output, "old");
  rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default SIGXFSZ ends the process when a write goes past the limit; ignoring it makes the
  // write fail with EFBIG (27) instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // Only the soft limit is lowered, to 1000 bytes, below the 5000 being written, and it is
  // restored before asserting.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status written = write_atomically(dir.path(), output, bytes_of(std::string(5000, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to write temp file: File too large (os error 27)");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(read_file(output), "old");
}

// A name taken after it was chosen (by another program) is never replaced: the
// output moves on to the name the caller gives next.
TEST(WriteNewFile, NeverReplacesAFileAndMovesOnToTheNextName) {
  // The callback is called once, with the name found taken, and its return value becomes the
  // output's path.
  TempDir dir;
  const fs::path taken = dir.path() / "photo_OPTIMIZED.png";
  const fs::path next = dir.path() / "photo_OPTIMIZED-1.png";
  write_file(taken, "someone else's");
  std::vector<fs::path> asked;
  const Result<fs::path> written =
      write_new_file(dir.path(), taken, bytes_of("ours"), [&](const fs::path& name) {
        asked.push_back(name);
        return next;
      });
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, next);
  EXPECT_EQ(asked, std::vector<fs::path>{taken});
  EXPECT_EQ(read_file(taken), "someone else's");
  EXPECT_EQ(read_file(next), "ours");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"photo_OPTIMIZED-1.png", "photo_OPTIMIZED.png"}));
}

// Overwriting gives the new file the replaced file's permission bits.
TEST(WriteAtomically, ReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  const fs::path output = dir.path() / "private.jpg";
  write_file(output, "old");
  ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
  ASSERT_TRUE(write_atomically(dir.path(), output, bytes_of("new")).ok());
  struct stat st;
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  // Masking with 07777 rather than 0777 also checks that no setuid, setgid or sticky bit was
  // added.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(output), "new");
}

// A group other than the process's own that the process may give a file: any
// group for root, else one of its supplementary groups.
std::optional<gid_t> another_group() {
  // Root may give a file any group, so an id offset from its own is enough here.
  if (::geteuid() == 0) return ::getegid() + 4321;
  // Called with 0, getgroups returns the number of groups; the second call fills the vector, and
  // the resize trims it to the count that call returned.
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t group : groups) {
    if (group != ::getegid()) return group;
  }
  return std::nullopt;
}

// Overwriting a 0640 file of another group keeps that group: its readers stay
// its readers, and the user's own group gains nothing.
TEST(WriteAtomically, ReplacedFileKeepsItsGroup) {
  const std::optional<gid_t> group = another_group();
  if (!group) GTEST_SKIP() << "the user belongs to no second group";
  TempDir dir;
  const fs::path output = dir.path() / "shared.jpg";
  write_file(output, "old");
  // A uid of -1 leaves the owner unchanged and sets only the group.
  ASSERT_EQ(::chown(output.c_str(), static_cast<uid_t>(-1), *group), 0);
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  ASSERT_TRUE(write_atomically(dir.path(), output, bytes_of("new")).ok());
  struct stat st;
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, *group);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(output), "new");
}

// A user who may not give the new file the old file's group (not a member)
// gets a file of their own group, whose bits then grant that group no more
// than others had before. Run as an unprivileged user in a child process.
TEST(WriteAtomically, GroupThatCannotBeKeptGrantsItNothingNew) {
  // Only root can make a file owned by nobody with group root, and then start a child that runs as
  // nobody.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of a foreign group";
  constexpr uid_t kNobody = 65534;
  struct Case {
    mode_t before, after;
  };
  // The group bits become whatever others had: 0660 -> 0600, 0664 -> 0644, 0640 -> 0600.
  for (const Case c : {Case{0660, 0600}, Case{0664, 0644}, Case{0640, 0600}}) {
    TempDir dir;
    const fs::path output = dir.path() / "shared.png";
    write_file(output, "old");
    // The folder belongs to nobody, so the child can create its temp file there.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(output.c_str(), kNobody, 0), 0);  // group root: nobody is no member
    ASSERT_EQ(::chmod(output.c_str(), c.before), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Supplementary groups and the gid are dropped before the uid, because after setuid the
      // process can no longer change its groups. Exit code 3 keeps a failure to drop privileges
      // apart from a failed write (1).
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(3);
      }
      ::_exit(write_atomically(dir.path(), output, bytes_of("new")).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent checks that the child exited normally with code 0, so a signal, a failure to drop
    // privileges or a failed write all fail the case.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(read_file(output), "new");
  }
}

}  // namespace
}  // namespace orveth
