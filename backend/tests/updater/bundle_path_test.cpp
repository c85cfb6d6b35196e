/*
 * Tests bundle_path_of, given_bundle_path and running_bundle_path against folders built in a
 * temporary directory. Under marked_folder a folder counts only when it holds a regular
 * .orveth-bundle file, not a link or a folder, whose text is the identifier with or without one
 * trailing line feed. A folder reached through a symbolic link is refused. Every refusal yields
 * the single text kRefused.
 */
#include "platform/updater/bundle_path.h"

#include <gtest/gtest.h>

#include "support/release_site.h"

namespace orveth::updater {
namespace {

namespace fs = std::filesystem;
constexpr const char* kRefused = "Failed to determine updater package extract path.";

TEST(BundlePath, IsAFolderOfOurOwnOnLinuxAndTheAppAboveContentsMacOSOnMacOS) {
  const test::TempDir dir;
  const fs::path root = dir.path();
  test::mark_bundle(root / "Orveth");
  test::write_file(root / "usr" / "bin" / "ls", "another program");
  test::write_file(root / "wrong" / ".orveth-bundle", "org.example.other\n");
  test::write_file(root / "longer" / ".orveth-bundle", "app.orveth.desktop\nmore\n");
  test::write_file(root / "bare" / ".orveth-bundle", "app.orveth.desktop");
  fs::create_directories(root / "linked");
  // The link points at a real marker, so the case fails only because the marker itself is a link.
  fs::create_symlink(root / "Orveth" / ".orveth-bundle", root / "linked" / ".orveth-bundle");
  fs::create_directories(root / "folder-marker" / ".orveth-bundle");
  // Every path through link-to-bundle leads to a properly marked folder, so the refusal comes from
  // the link on the way.
  fs::create_directory_symlink(root / "Orveth", root / "link-to-bundle");
  // Marks a Contents/MacOS folder, so marked_folder can be shown to treat it on Linux like any
  // other folder.
  test::mark_bundle(root / "Marked.app" / "Contents" / "MacOS");

  const struct {
    const char* name;
    fs::path executable;
    BundleRule rule;
    std::optional<fs::path> bundle;  // nullopt: refused
  } cases[] = {
      {"marked folder", root / "Orveth" / "orveth", BundleRule::marked_folder, root / "Orveth"},
      {"marker without line feed", root / "bare" / "orveth", BundleRule::marked_folder,
       root / "bare"},
      {"unmarked folder", root / "plain" / "orveth", BundleRule::marked_folder, std::nullopt},
      {"a folder standing for /usr/bin", root / "usr" / "bin" / "orveth",
       BundleRule::marked_folder, std::nullopt},
      {"another identifier", root / "wrong" / "orveth", BundleRule::marked_folder, std::nullopt},
      {"more than the identifier", root / "longer" / "orveth", BundleRule::marked_folder,
       std::nullopt},
      {"marker is a link", root / "linked" / "orveth", BundleRule::marked_folder, std::nullopt},
      {"marker is a folder", root / "folder-marker" / "orveth", BundleRule::marked_folder,
       std::nullopt},
      {"bundle reached through a link", root / "link-to-bundle" / "orveth",
       BundleRule::marked_folder, std::nullopt},
      {"Contents/MacOS on Linux, unmarked", root / "Orveth.app" / "Contents" / "MacOS" / "orveth",
       BundleRule::marked_folder, std::nullopt},
      {"Contents/MacOS on Linux, marked", root / "Marked.app" / "Contents" / "MacOS" / "orveth",
       BundleRule::marked_folder, root / "Marked.app" / "Contents" / "MacOS"},
      {"no folder", "orveth", BundleRule::marked_folder, std::nullopt},
      {"macOS: under Contents/MacOS", "/Applications/Orveth.app/Contents/MacOS/orveth",
       BundleRule::app_folder, "/Applications/Orveth.app"},
      {"macOS: deeper below Contents/MacOS", "/home/u/Orveth.app/Contents/MacOS/bin/orveth",
       BundleRule::app_folder, "/home/u/Orveth.app/Contents"},
      {"macOS: a plain folder", "/opt/orveth/orveth", BundleRule::app_folder, "/opt/orveth"},
      {"macOS: no folder", "orveth", BundleRule::app_folder, std::nullopt},
  };
  // The app_folder cases use paths this test never creates and still succeed, so that rule answers
  // from the path alone. When the path runs through Contents/MacOS the answer is two folders above
  // the executable's own: Orveth.app for MacOS/orveth, Contents for MacOS/bin/orveth. Otherwise
  // the answer is the executable's own folder, and a bare name is refused.
  for (const auto& c : cases) {
    auto bundle = bundle_path_of(c.executable, c.rule);
    if (c.bundle) {
      ASSERT_TRUE(bundle.ok()) << c.name;
      EXPECT_EQ(*bundle, *c.bundle) << c.name;
    } else {
      ASSERT_FALSE(bundle.ok()) << c.name;
      EXPECT_EQ(bundle.error(), kRefused) << c.name;
    }
  }
}

TEST(BundlePath, AGivenFolderIsHeldToTheSameRule) {
  const test::TempDir dir;
  test::mark_bundle(dir.path() / "Orveth");
  fs::create_directories(dir.path() / "bin");
  // A folder named directly goes through the same marker check: a plain folder and one that does
  // not exist are both refused.
  EXPECT_EQ(*given_bundle_path(dir.path() / "Orveth"), dir.path() / "Orveth");
  EXPECT_EQ(given_bundle_path(dir.path() / "bin").error(), kRefused);
  EXPECT_EQ(given_bundle_path(dir.path() / "missing").error(), kRefused);
}

TEST(BundlePath, TheUnmarkedBuildFolderOfThisTestIsNoBundle) {
  // Guards the precondition: if the build folder held a marker, a refusal would not be the
  // expected answer.
  ASSERT_FALSE(fs::exists(fs::path(ORVETH_BIN_DIR) / ".orveth-bundle"));
  auto bundle = running_bundle_path();
  ASSERT_FALSE(bundle.ok());
  EXPECT_EQ(bundle.error(), kRefused);
}

}  // namespace
}  // namespace orveth::updater
