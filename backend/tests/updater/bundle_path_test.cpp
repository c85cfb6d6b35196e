#include "platform/updater/bundle_path.h"

#include <gtest/gtest.h>

namespace orveth::updater {
namespace {

TEST(BundlePath, IsTheExecutablesFolderOrTheAppAboveContentsMacOS) {
  const struct {
    const char* executable;
    const char* bundle;
  } cases[] = {
      {"/opt/orveth/orveth", "/opt/orveth"},
      {"/Applications/Orveth.app/Contents/MacOS/orveth", "/Applications/Orveth.app"},
      {"/home/u/Apps/Orveth.app/Contents/MacOS/bin/orveth", "/home/u/Apps/Orveth.app/Contents"},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_path_of(c.executable);
    ASSERT_TRUE(bundle.ok()) << c.executable;
    EXPECT_EQ(*bundle, c.bundle) << c.executable;
  }
  auto none = bundle_path_of("orveth");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Failed to determine updater package extract path.");
}

TEST(BundlePath, OfTheRunningProgramIsTheFolderHoldingThisTest) {
  auto bundle = running_bundle_path();
  ASSERT_TRUE(bundle.ok());
  EXPECT_EQ(*bundle, std::filesystem::path(ORVETH_BIN_DIR));
}

}  // namespace
}  // namespace orveth::updater
