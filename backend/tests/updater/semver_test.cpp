/*
 * Checks parse_version, which splits major.minor.patch, a dot-separated pre-release after '-' and
 * build metadata after '+', along with its exact error messages. It also checks compare_versions,
 * which gives a strict order where build metadata also separates versions.
 */
#include "platform/updater/semver.h"

#include <gtest/gtest.h>

namespace orveth::updater {
namespace {

// On a parse failure, records it and returns a default Version so the calling expectations still
// run.
Version v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? *parsed : Version{};
}

TEST(Semver, ReadsCorePreReleaseAndBuild) {
  const Version version = v("1.22.333-beta.7+exp.sha.5114f85");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 22u);
  EXPECT_EQ(version.patch, 333u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"beta", "7"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

TEST(Semver, RefusesMalformedVersionsWithADescription) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.x.3", "unexpected character in minor version number: `x`"},
      {"1.2.3.4", "unexpected character in patch version number: `3.4`"},
      {"1.2.3-", "empty identifier segment in pre-release"},
      {"1.2.3-a..b", "empty identifier segment in pre-release"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character in pre-release: `a_b`"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"99999999999999999999.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_version(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_TRUE(parse_version("1.2.3+001").ok()) << "build identifiers may have leading zeros";
}

// Pre-releases sort below their release, and numeric identifiers compare by value (beta.2 <
// beta.11). A shorter list sorts below a longer one with the same prefix (alpha < alpha.1). In
// build metadata, +2 < +10 by value and +10 < +10.1 by length. Checking both directions confirms
// the order is antisymmetric.
TEST(Semver, OrdersVersionsAscending) {
  // Each is strictly below the next: the semantic-versioning example chain,
  // then build metadata (none lowest, numeric below alphanumeric).
  const char* chain[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",      "1.0.0+1",      "1.0.0+2",       "1.0.0+10",
                         "1.0.0+10.1", "1.0.0+build",  "1.0.1",         "1.2.0",
                         "1.10.0",     "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_EQ(compare_versions(v(chain[i]), v(chain[i + 1])), std::strong_ordering::less)
        << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(compare_versions(v(chain[i + 1]), v(chain[i])), std::strong_ordering::greater);
  }
}

// "+01" and "+1" have the same numeric value yet are unequal, so equal means identical text, not
// just identical precedence.
TEST(Semver, VersionsDifferingOnlyInBuildMetadataAreNotEqual) {
  EXPECT_EQ(compare_versions(v("1.1.6"), v("1.1.6")), std::strong_ordering::equal);
  EXPECT_NE(compare_versions(v("1.1.6+a"), v("1.1.6+b")), std::strong_ordering::equal);
  EXPECT_NE(compare_versions(v("1.1.6+01"), v("1.1.6+1")), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions(v("1.1.6-beta"), v("1.1.6")), std::strong_ordering::less);
}

}  // namespace
}  // namespace orveth::updater
