/*
 * Builds trees of folders, files and symbolic links in a temporary folder and checks what walk
 * reports. It expects every entry in pre-order with links followed, and each folder entered at
 * most once, even across walks sharing a VisitedFolders set. Loops and bad starts must come out as
 * Error entries with a message, and depth must not be limited by the open-file limit. The helper
 * walk_relative turns each entry into its path relative to the start plus its kind, so
 * expectations need not spell out the temporary folder.
 */
#include "platform/os/walk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using orveth::os::walk;
using orveth::os::WalkEntry;
using orveth::os::WalkKind;

namespace {

class WalkTest : public ::testing::Test {
 protected:
  void touch(const fs::path& relative) { std::ofstream(root_ / relative) << "x"; }

  // Relative path text -> kind, in the order the walk yielded them.
  std::vector<std::pair<std::string, WalkKind>> walk_relative(const fs::path& start) {
    std::vector<std::pair<std::string, WalkKind>> seen;
    walk(start, [&](const WalkEntry& entry) {
      // Holds for every entry: an Error carries a message and no other kind does.
      EXPECT_EQ(entry.kind == WalkKind::Error, !entry.error.empty());
      // The start itself comes out as ".", since a path made relative to itself is ".".
      seen.emplace_back(entry.path.lexically_relative(start).native(), entry.kind);
    });
    return seen;
  }

  const orveth::test::TempDir temp_;
  const fs::path root_ = temp_.path();
};

bool is_below(const std::string& path, const std::string& folder) {
  // A "." folder is the start, above everything; otherwise the trailing slash keeps "ab" from
  // counting as below "a", while "a/b" does.
  return folder == "." || path.rfind(folder + "/", 0) == 0;
}

TEST_F(WalkTest, YieldsEveryEntryPreOrderFollowingLinksAndReportingLoops) {
  fs::create_directories(root_ / "a/b");
  fs::create_directories(root_ / ".hidden");
  touch("a/x.png");
  touch("a/b/deep.jpg");
  touch(".hidden/y.png");
  // link_to_a and file_link resolve, broken points at nothing and becomes an Error, and a/loop
  // points back at the root, an ancestor, so it is reported rather than entered.
  fs::create_directory_symlink(root_ / "a", root_ / "link_to_a");
  fs::create_symlink(root_ / "a/x.png", root_ / "file_link");
  fs::create_symlink(root_ / "nowhere", root_ / "broken");
  fs::create_directory_symlink(root_, root_ / "a/loop");

  const auto seen = walk_relative(root_);
  // "a" and "link_to_a" are one folder: whichever the listing names first is
  // entered, the other is yielded as a folder only.
  const auto position = [&](const std::string& name) {
    return std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == name; });
  };
  ASSERT_NE(position("a"), seen.end());
  ASSERT_NE(position("link_to_a"), seen.end());
  const std::string entered = position("a") < position("link_to_a") ? "a" : "link_to_a";
  std::map<std::string, WalkKind> expected = {
      {".", WalkKind::Folder},         {"a", WalkKind::Folder},
      {".hidden", WalkKind::Folder},   {".hidden/y.png", WalkKind::RegularFile},
      {"link_to_a", WalkKind::Folder}, {"file_link", WalkKind::RegularFile},
      {"broken", WalkKind::Error},
  };
  expected[entered + "/x.png"] = WalkKind::RegularFile;
  expected[entered + "/b"] = WalkKind::Folder;
  expected[entered + "/b/deep.jpg"] = WalkKind::RegularFile;
  expected[entered + "/loop"] = WalkKind::Error;
  const std::map<std::string, WalkKind> yielded(seen.begin(), seen.end());
  EXPECT_EQ(yielded, expected);
  // The map comparison alone would hide a path yielded twice; equal sizes rule that out.
  ASSERT_EQ(seen.size(), expected.size());
  EXPECT_EQ(seen.front().first, ".");

  // Pre-order: everything below a folder comes right after it, in one run.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].second != WalkKind::Folder) continue;
    // end stops at the first entry not below folder i, so the entries from i+1 up to end are its
    // run; any later descendant would break pre-order.
    std::size_t end = i + 1;
    while (end < seen.size() && is_below(seen[end].first, seen[i].first)) ++end;
    for (std::size_t j = end; j < seen.size(); ++j) {
      EXPECT_FALSE(is_below(seen[j].first, seen[i].first))
          << seen[j].first << " after " << seen[i].first;
    }
  }
}

// A ladder of folders, each with two links to the next: every folder is
// entered once, so the walk grows with the number of folders, not with the
// number of paths through them (2^n).
TEST_F(WalkTest, EntersEachFolderOnceHoweverManyLinksLeadThere) {
  constexpr int kRungs = 16;
  for (int i = 0; i <= kRungs; ++i) fs::create_directory(root_ / ("f" + std::to_string(i)));
  for (int i = 0; i < kRungs; ++i) {
    const fs::path next = root_ / ("f" + std::to_string(i + 1));
    fs::create_directory_symlink(next, root_ / ("f" + std::to_string(i)) / "left");
    fs::create_directory_symlink(next, root_ / ("f" + std::to_string(i)) / "right");
  }
  touch("f" + std::to_string(kRungs) + "/top.png");
  // With kRungs at 16 the expected count is 34, and only one of the 2^16 paths to top.png is
  // followed, so files is 1.
  const auto seen = walk_relative(root_ / "f0");
  // f0, then per rung the two links, and the file at the top.
  EXPECT_EQ(seen.size(), std::size_t{1 + 2 * kRungs + 1});
  const auto files = std::count_if(seen.begin(), seen.end(),
                                   [](const auto& e) { return e.second == WalkKind::RegularFile; });
  EXPECT_EQ(files, 1);
}

// Walks sharing one set of visited folders enter a folder at most once
// between them.
TEST_F(WalkTest, SharedVisitedFoldersSpanSeveralWalks) {
  fs::create_directories(root_ / "a/b");
  touch("a/b/x.png");
  orveth::os::VisitedFolders visited;
  std::vector<std::string> paths;
  const auto collect = [&](const WalkEntry& entry) { paths.push_back(entry.path.native()); };
  // The second walk starts at a/b, which the first already entered: it is yielded once more as its
  // start but not entered, so x.png appears only once.
  walk(root_ / "a", collect, visited);
  walk(root_ / "a/b", collect, visited);
  EXPECT_EQ(paths,
            (std::vector<std::string>{(root_ / "a").native(), (root_ / "a/b").native(),
                                      (root_ / "a/b/x.png").native(), (root_ / "a/b").native()}));
}

TEST_F(WalkTest, LoopErrorNamesTheLinkAndItsAncestor) {
  // A link to the root inside the root is the only loop, so exactly one Error is expected.
  fs::create_directory_symlink(root_, root_ / "self");
  std::vector<WalkEntry> errors;
  walk(root_, [&](const WalkEntry& entry) {
    if (entry.kind == WalkKind::Error) errors.push_back(entry);
  });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, "File system loop found: " + (root_ / "self").native() +
                                 " points to an ancestor " + root_.native());
}

TEST_F(WalkTest, StartsThroughALinkToAFolder) {
  fs::create_directory(root_ / "real");
  touch("real/p.webp");
  fs::create_directory_symlink(root_ / "real", root_ / "via");
  // Paths stay under the link name given as start, so p.webp is relative to via, not to real.
  const auto seen = walk_relative(root_ / "via");
  const std::vector<std::pair<std::string, WalkKind>> expected = {
      {".", WalkKind::Folder}, {"p.webp", WalkKind::RegularFile}};
  EXPECT_EQ(seen, expected);
}

TEST_F(WalkTest, MissingOrNulCarryingStartIsOneErrorEntry) {
  fs::create_directory(root_ / "a");
  touch("a/in.png");
  struct Case {
    fs::path start;
    std::string error;
  };
  // A NUL ends the path for the system: "a\0/x" must not walk "a".
  for (const Case& c :
       {Case{root_ / "missing", "No such file or directory (os error 2)"},
        Case{root_.native() + std::string("/a\0/x", 4), "Invalid argument (os error 22)"}}) {
    // The length argument of 4 keeps the NUL inside the path text, which a C string literal alone
    // would cut off; the walk answers with EINVAL.
    std::vector<WalkEntry> entries;
    walk(c.start, [&](const WalkEntry& entry) { entries.push_back(entry); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, WalkKind::Error);
    EXPECT_EQ(entries[0].error, c.error);
  }
}

TEST_F(WalkTest, DepthIsNotLimitedByTheOpenFileLimit) {
  constexpr int kDepth = 120;
  fs::path folder = root_;
  for (int i = 0; i < kDepth; ++i) {
    folder /= "d";
    fs::create_directory(folder);
    std::ofstream(folder / "f.png") << "x";
  }
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 48;  // well below the depth
  // With 120 nested levels and a soft limit of 48 descriptors, a walk that kept one folder open
  // per level would run out before the bottom; all 120 files with no Error are expected.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  int files = 0, errors = 0;
  walk(root_, [&](const WalkEntry& entry) {
    files += entry.kind == WalkKind::RegularFile;
    errors += entry.kind == WalkKind::Error;
  });
  // Restored right after the walk so the low limit does not outlast this test in the same process.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(files, kDepth);
  EXPECT_EQ(errors, 0);
}

TEST_F(WalkTest, AFileAsStartIsYieldedAlone) {
  touch("single.png");
  const auto seen = walk_relative(root_ / "single.png");
  // A file given as start yields one RegularFile entry named "." and nothing else.
  const std::vector<std::pair<std::string, WalkKind>> expected = {{".", WalkKind::RegularFile}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
