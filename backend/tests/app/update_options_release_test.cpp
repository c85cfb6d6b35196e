// Built against update_options.cpp compiled as a release build compiles it.
#include "app/update_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orveth;

namespace {

Result<UpdateEnvironment> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orveth-headless");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return app::parse_update_options(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// A released program must not be pointed at another server, key or bundle:
// whoever can start it could otherwise install a package signed by anyone.
TEST(ReleaseUpdateOptions, EveryTestOptionIsRefused) {
  for (const char* option : {"--update-endpoint", "--update-pubkey", "--update-ca-file",
                             "--bundle-path", "--update-stall-seconds"}) {
    auto env = parse({option, "1"});
    ASSERT_FALSE(env) << option;
    EXPECT_EQ(env.error(), std::string("unknown option ") + option);
  }
}

TEST(ReleaseUpdateOptions, NoOptionsMeansTheCompiledInSettings) {
  auto env = parse({});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(env->settings.endpoints,
            std::vector<std::string>{"https://releases.orveth.app/releases/update.json"});
  EXPECT_TRUE(env->bundle_path.empty());
  EXPECT_TRUE(env->ca_file.empty());
}
