/*
 * Runs small shell scripts through run_program to check that it passes one argument as is, with
 * all three standard streams on /dev/null. It also checks that it reports an exit code or a signal
 * in its status text, and that a failed start becomes the system error text.
 */
#include "platform/os/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using orveth::os::run_program;

namespace {

class SpawnTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    orveth::test::write_script(path, body);
    return path.native();
  }

  std::string read(const std::string& name) { return orveth::test::read_file(dir_ / name); }

  const orveth::test::TempDir temp_;
  // Initialised from temp_, so it depends on temp_ being declared above it.
  const fs::path dir_ = temp_.path();
};

TEST_F(SpawnTest, PassesOneArgumentVerbatimWithNullStreams) {
  const std::string out = (dir_ / "record").native();
  // The script records its argument count, its first argument and the target of each of its
  // descriptors 0 to 2; the trailing echo would reach the test output if stdout were not
  // redirected.
  const std::string program = script(
      "record.sh", "printf '%s|%s' \"$#\" \"$1\" > " + out +
                       "\nfor fd in 0 1 2; do printf '|%s' \"$(readlink /proc/$$/fd/$fd)\" >> " +
                       out + "; done\necho noise");
  // Spaces, a semicolon, a command substitution, quotes and a glob: any pass through a shell would
  // split it or create the pwned file.
  const std::string argument = "a b; $(touch pwned) 'q' \"*\"";
  auto status = run_program(program, argument);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success());
  EXPECT_EQ(read("record"), "1|" + argument + "|/dev/null|/dev/null|/dev/null");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(SpawnTest, ReportsHowTheChildEnded) {
  struct Case {
    std::string body;
    bool success;
    std::string text;
  };
  const Case cases[] = {
      {"exit 0", true, "exit status: 0"},
      {"exit 4", false, "exit status: 4"},
      {"kill -9 $$", false, "signal: 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    auto status = run_program(script("end.sh", c.body), "x");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->success(), c.success) << c.body;
    EXPECT_EQ(status->text(), c.text) << c.body;
  }
}

TEST_F(SpawnTest, ProgramThatCannotStartIsAnError) {
  auto missing = run_program((dir_ / "missing").native(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // Written by ofstream with the default mode, so it has no execute bit and starting it fails with
  // EACCES.
  std::ofstream(dir_ / "plain") << "not executable";
  auto denied = run_program((dir_ / "plain").native(), "x");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

}  // namespace
