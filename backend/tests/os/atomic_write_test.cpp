/*
 * Checks the temporary-file helpers: write_temporary names its file with the process id and a UUID
 * after the temporary prefix, and discard_temporary removes it again. remove_stale_temporaries,
 * called once per prefix, must delete only entries whose name holds the id of an ended process
 * followed by the UUID tail, even a folder tree whose modes forbid writing.
 */
#include "platform/os/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orveth::os {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (and been reaped).
pid_t ended_process() {
  // The child exits at once and waitpid reaps it, so the returned id is one whose process is known
  // to have ended.
  const pid_t child = ::fork();
  // _exit skips the atexit handlers and stdio flushing that the forked copy of the test binary
  // would otherwise run.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(AtomicWrite, TemporaryIsNamedAfterItsProcess) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  const Result<fs::path> temp = write_temporary(dir.path(), bytes);
  ASSERT_TRUE(temp.ok()) << temp.error();
  const std::string prefix = ".orveth-tmp-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(temp->filename().native().starts_with(prefix)) << *temp;
  // 36 is the length of a UUID in text form, as the uuid tests check.
  EXPECT_EQ(temp->filename().native().size(), prefix.size() + 36);
  discard_temporary(*temp);
  EXPECT_TRUE(test::names_in(dir.path()).empty());
}

// Files and folders of ended writers go, whatever modes a folder below them
// has; those of running processes, names without a process id and other
// prefixes stay.
TEST(AtomicWrite, RemovesOnlyTheStaleTemporariesOfEndedProcesses) {
  test::TempDir dir;
  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getpid());
  const std::string uuid = "-0f0e0d0c-0b0a-4908-8706-050403020100";
  // Only the first name has both an ended id and the UUID tail; the others cover a live id, no id,
  // an id with no tail and an unrelated name.
  for (const std::string& name : std::vector<std::string>
       {".orveth-tmp-" + ended + uuid, ".orveth-tmp-" + running + uuid, ".orveth-tmp" + uuid,
        ".orveth-tmp-" + ended, "photo.png"}) {
    test::write_file(dir.path() / name, "x");
  }
  const fs::path unpacked = dir.path() / (".orveth-update-new-" + ended + uuid);
  fs::create_directories(unpacked / "app" / "locked");
  test::write_file(unpacked / "app" / "locked" / "file", "x");
  // Mode 0500 leaves the owner only read and execute, so nothing below these folders can be
  // unlinked while they keep it.
  ASSERT_EQ(::chmod((unpacked / "app" / "locked").c_str(), 0500), 0);
  ASSERT_EQ(::chmod((unpacked / "app").c_str(), 0500), 0);
  fs::create_directory(dir.path() / (".orveth-update-new-" + running + uuid));

  // Each call handles one prefix, so the update folder of the running process must survive the
  // second call.
  remove_stale_temporaries(dir.path(), kTemporaryFilePrefix);
  remove_stale_temporaries(dir.path(), ".orveth-update-new-");
  const std::vector<std::string> left = test::names_in(dir.path());
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{".orveth-tmp" + uuid, ".orveth-tmp-" + ended,
                                   ".orveth-tmp-" + running + uuid,
                                   ".orveth-update-new-" + running + uuid, "photo.png"}));
}

}  // namespace
}  // namespace orveth::os
