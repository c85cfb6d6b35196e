/*
 * Checks default_output_dir, which builds a Pictures/Orveth path from HOME, else USERPROFILE, else
 * the current folder, and open_in_folder, which runs an opener program on a folder. The
 * output-folder rules are checked first with explicit values and then through the real environment
 * variables. The opener is a shell script written into a temporary folder that records its first
 * argument in a file, so each case reads back exactly what open_in_folder passed to it.
 */
#include "commands/reveal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using orveth::default_output_dir;
using orveth::open_in_folder;

namespace {

// HOME wins whenever it is set, even when empty (which gives a relative path) or when it ends in a
// slash, which is not doubled. USERPROFILE is used only when HOME is unset, and its backslashes
// are kept.
TEST(DefaultOutputDir, FollowsHomeThenUserProfileThenCurrentFolder) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> user_profile;
    std::string expected;
  };
  const Case cases[] = {
      {"/Users/ann", std::nullopt, "/Users/ann/Pictures/Orveth"},
      {"/Users/ann/", "C:\\Users\\bob", "/Users/ann/Pictures/Orveth"},
      {std::nullopt, "C:\\Users\\ann", "C:\\Users\\ann/Pictures/Orveth"},
      {std::nullopt, std::nullopt, "./Pictures/Orveth"},
      {"", "C:\\Users\\ann", "Pictures/Orveth"},
      {"/", std::nullopt, "/Pictures/Orveth"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_output_dir(c.home, c.user_profile), c.expected)
        << c.home.value_or("<unset>") << " / " << c.user_profile.value_or("<unset>");
  }
}

// The same rules read from the real environment, which is restored afterwards.
TEST(DefaultOutputDir, ReadsTheEnvironment) {
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Overwrites any existing value, or removes the variable for nullopt, so each case starts from
  // exactly the two values it names.
  const auto set = [](const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  // Saved before the loop and restored after it. EXPECT_EQ does not return early, so the restore
  // runs even when a case fails.
  const auto home = saved("HOME"), profile = saved("USERPROFILE");
  struct Case {
    std::optional<std::string> home, user_profile;
    std::string expected;
  };
  for (const Case& c : {
           Case{std::nullopt, "C:\\Users\\ann", "C:\\Users\\ann/Pictures/Orveth"},
           Case{std::nullopt, std::nullopt, "./Pictures/Orveth"},
           Case{"", "C:\\Users\\ann", "Pictures/Orveth"},
           Case{"/home/z\xFF"
                "e",
                std::nullopt,
                "/home/z\xEF\xBF\xBD"
                "e/Pictures/Orveth"},
       }) {
    set("HOME", c.home);
    set("USERPROFILE", c.user_profile);
    EXPECT_EQ(default_output_dir(), c.expected);
  }
  set("HOME", home);
  set("USERPROFILE", profile);
}

class OpenInFolderTest : public ::testing::Test {
 protected:
  // The script writes its first argument with printf '%s', so the file holds the path with no
  // trailing newline and compares equal to the expected string.
  void SetUp() override { write_opener("printf '%s' \"$1\" > " + (root_ / "opened").native()); }

  void write_opener(const std::string& body) { orveth::test::write_script(opener_, body); }
  std::string opened() { return orveth::test::read_file(root_ / "opened"); }

  // Declared before root_ and opener_, which are built from it, because members are initialised in
  // declaration order.
  const orveth::test::TempDir temp_;
  const fs::path root_ = temp_.path();
  const std::string opener_ = (root_ / "opener.sh").native();
};

// A file gives its parent folder, and a symlink gives the folder of the link rather than that of
// its target. A directory or a missing path is passed unchanged.
TEST_F(OpenInFolderTest, OpensTheFolderThatHoldsAFileOrTheFolderItself) {
  fs::create_directories(root_ / "pics/sub");
  std::ofstream(root_ / "pics/a.jpg") << "x";
  fs::create_directories(root_ / "links");
  fs::create_symlink(root_ / "pics/a.jpg", root_ / "links/a.jpg");
  struct Case {
    fs::path given;
    std::string expected;
  };
  const Case cases[] = {
      {root_ / "pics/a.jpg", (root_ / "pics").native()},
      {root_ / "pics/sub", (root_ / "pics/sub").native()},
      {root_ / "links/a.jpg", (root_ / "links").native()},
      {root_ / "missing", (root_ / "missing").native()},
      // Relative paths cannot pose as options or addresses to the opener.
      {"--help", "./--help"},
      {"https://example.com/", "./https://example.com/"},
  };
  for (const Case& c : cases) {
    // Removed so that a case whose opener never runs cannot pass on the previous case's file.
    fs::remove(root_ / "opened");
    const auto status = open_in_folder(c.given.native(), opener_);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(opened(), c.expected) << c.given;
  }
}

TEST_F(OpenInFolderTest, FailingOrMissingOpenerRejects) {
  write_opener("exit 4");
  const auto failed = open_in_folder(root_.native(), opener_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to open folder: Launcher \"" + opener_ + "\" \"" +
                                root_.native() + "\" failed with exit status: 4");

  const auto missing = open_in_folder(root_.native(), (root_ / "no-opener").native());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to open folder: No such file or directory (os error 2)");

  // An argument cannot carry a NUL: the opener is not started with a shorter path.
  write_opener("printf '%s' \"$1\" > " + (root_ / "opened").native());
  // The recording opener was written back just before this call, so any run would leave a
  // non-empty opened file. The call is expected to fail with EINVAL instead.
  const auto cut = open_in_folder(root_.native() + std::string(1, '\0') + "/etc", opener_);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "Failed to open folder: Invalid argument (os error 22)");
  EXPECT_TRUE(opened().empty());
}

}  // namespace
