/*
 * Checks how update manifests are read and how a package is picked from them.
 * parse_update_manifest turns JSON text into a manifest or an error string. choose_package then
 * tries the platform keys in order and falls back to the top-level url and signature. The RFC 3339
 * checker's messages and this build's platform key pair are covered too. Refusals are compared by
 * exact text, so changing any message wording breaks these expectations.
 */
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

#include "platform/updater/platform_keys.h"
#include "platform/updater/rfc3339.h"

namespace orveth::updater {
namespace {

// The order matters: choose_package tries the "-app" key first, so when both entries exist that
// one wins.
const std::array<std::string, 2> kKeys = {"darwin-aarch64-app", "darwin-aarch64"};

TEST(Manifest, ReadsAStaticManifest) {
  // The leading "vv" is stripped to give 1.2.0. The integer top-level url and the unknown "extra"
  // object are both accepted, because the package comes from the platforms map.
  auto m = parse_update_manifest(R"({
    "version": "vv1.2.0", "notes": "Faster PNG", "pub_date": "2025-01-31T12:00:00Z",
    "url": 5, "extra": {"ignored": true},
    "platforms": {
      "darwin-aarch64": {"url": "https://h/a.tar.gz", "signature": "c2ln", "size": 3},
      "darwin-aarch64-app": {"url": "https://h/app.tar.gz", "signature": "YXBw"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->notes, "Faster PNG");
  EXPECT_EQ(m->pub_date, "2025-01-31T12:00:00Z");
  // Both keys are present in platforms, so the first entry of kKeys decides the result: the app
  // url, not the darwin-aarch64 one.
  auto package = choose_package(*m, kKeys);
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->url, "https://h/app.tar.gz");
  EXPECT_EQ(package->signature, "YXBw");
}

// Case one finds the second key. Case two finds neither, and the error lists the keys in the order
// they were tried. Case three uses "name" in place of "version" with null platforms, so the
// top-level url and signature are used.
TEST(Manifest, ChoosesThePackageByPlatformKeyOrTopLevelFields) {
  const struct {
    const char* json;
    const char* url;  // nullptr: an error is expected
    const char* error;
  } cases[] = {
      {R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://h/b","signature":"s"}}})",
       "https://h/b", ""},
      {R"({"version":"1.2.0","platforms":{"darwin-x86_64":{"url":"https://h/x","signature":"s"}}})",
       nullptr,
       "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were found "
       "in the response `platforms` object"},
      {R"({"name":"1.2.0","url":"https://h/d","signature":"s","platforms":null})", "https://h/d",
       ""},
  };
  // Every manifest here parses, so any expected failure must come from choose_package.
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.json);
    ASSERT_TRUE(m.ok()) << c.json << ": " << m.error();
    auto package = choose_package(*m, kKeys);
    if (c.url) {
      ASSERT_TRUE(package.ok()) << c.json;
      EXPECT_EQ(package->url, c.url);
    } else {
      ASSERT_FALSE(package.ok()) << c.json;
      EXPECT_EQ(package.error(), c.error);
    }
  }
}

// "name" is an alias of version: giving both, or giving name twice, reports a duplicate `version`.
// A dynamic manifest (no platforms) is refused at parse time if it lacks a url or signature, and
// url is checked first. That is why the case with a signature but a null url still reports url.
TEST(Manifest, RefusesInvalidManifests) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"version":"1.2.0","name":"1.2.0"})", "duplicate field `version`"},
      {R"({"name":"1.2.0","name":"1.3.0"})", "duplicate field `version`"},
      {R"({"version":"1.2.0","notes":"a","notes":"b"})", "duplicate field `notes`"},
      {R"({"version":"1.2.0","platforms":{"p":{"url":"https://h/a","url":"https://h/b","signature":"s"}}})",
       "duplicate field `url`"},
      {R"({"version":"1.2.0","pub_date":"2025-02-30T12:00:00Z"})",
       "invalid value for `pub_date`: the 'day' component is out of range"},
      {R"({"version":"1.2.0","pub_date":"yesterday"})",
       "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {R"({"version":"1.2"})", "unexpected end of input while parsing patch version number"},
      {R"({"version":12})", "invalid type: integer `12`, expected a string"},
      {R"({"version":"1.2.0","platforms":{"p":{"url":"https://h/a"}}})",
       "missing field `signature`"},
      {R"({"version":"1.2.0","platforms":{"p":{"url":"a.tar.gz","signature":"s"}}})",
       "invalid value: string \"a.tar.gz\", expected an absolute URL"},
      {R"({"version":"1.2.0","platforms":[]})", "invalid type: sequence, expected a map"},
      // A dynamic manifest must name its package: url first, then signature.
      {R"({"version":"1.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","signature":"s","url":null,"platforms":null})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":"https://h/d","signature":null})",
       "the `signature` field was not set on the updater response"},
      {R"([])", "invalid type: sequence, expected struct UpdateManifest"},
  };
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.json);
    ASSERT_FALSE(m.ok()) << c.json;
    EXPECT_EQ(m.error(), c.error) << c.json;
  }
  // Text that isn't JSON yields the JSON reader's own parse error, which also names a position, so
  // only the substring is matched.
  auto not_json = parse_update_manifest("<html>");
  ASSERT_FALSE(not_json.ok());
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
}

// Duplicate checks apply only to known fields. A repeated "x", and a repeated url inside an
// unknown object, are both accepted.
TEST(Manifest, IgnoresDuplicatesOfUnlistedKeys) {
  auto m = parse_update_manifest(
      R"({"version":"1.2.0","x":1,"x":2,"url":"https://h/a","signature":"s",
          "platforms":null,"meta":{"url":1,"url":2}})");
  EXPECT_TRUE(m.ok()) << m.error();
}

// A release host could answer with ~200 KB of nested arrays; the reader
// refuses them as a parse error instead of overflowing the stack.
TEST(Manifest, RefusesDeepNestingAsAParseError) {
  // The prefix before the brackets is 49 bytes and the outer object is level 1. The 64th '[' sits
  // at byte 49 + 64 = 113 and would open level 65, so it is refused there. The url "u" is not
  // absolute, which shows the nesting error is raised before any field checks run.
  const std::size_t deep = 100000;
  const std::string body = R"({"version":"1.0.0","url":"u","signature":"s","x":)" +
                           std::string(deep, '[') + std::string(deep, ']') + "}";
  const auto manifest = parse_update_manifest(body);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(),
            "[json.exception.parse_error.101] parse error at byte 113: nesting deeper than 64 "
            "levels");
  // 63 brackets plus the object make exactly 64 levels, the deepest nesting accepted.
  const std::string shallow = R"({"version":"1.0.0","url":"https://h/a","signature":"s","x":)" +
                              std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_TRUE(parse_update_manifest(shallow)) << parse_update_manifest(shallow).error();
}

TEST(Rfc3339, AcceptsDateTimesAndDescribesFaults) {
  // Accepted forms include the 2024 leap day, a lowercase 't', a leap second with a fraction, and
  // a negative half-hour offset.
  for (const char* good :
       {"2025-01-31T12:00:00Z", "2024-02-29t23:59:60.123456+02:00", "2025-12-31T00:00:00-11:30"}) {
    EXPECT_TRUE(check_rfc3339(good).ok()) << good;
  }
  // 2023 is not a leap year, so Feb 29 is out of range. Each later case breaks one rule: the
  // separator, the hour, the missing zone, a dot with no digits, and text left after a complete
  // value.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"2025-13-01T00:00:00Z", "the 'month' component is out of range"},
      {"2023-02-29T00:00:00Z", "the 'day' component is out of range"},
      {"2025-01-31 12:00:00Z", "a character literal was not valid: expected 'T'"},
      {"2025-01-31T24:00:00Z", "the 'hour' component is out of range"},
      {"2025-01-31T12:00:00", "a character literal was not valid: expected 'Z' or an offset"},
      {"2025-01-31T12:00:00.Z", "the 'subsecond' component could not be parsed"},
      {"2025-01-31T12:00:00Zjunk", "unexpected trailing characters"},
  };
  for (const auto& c : cases) {
    const Status checked = check_rfc3339(c.text);
    ASSERT_FALSE(checked.ok()) << c.text;
    EXPECT_EQ(checked.error(), c.error) << c.text;
  }
}

// The pair holds the OS-arch-kind key first, then the bare OS-arch key, the same shape as kKeys
// above.
TEST(PlatformKeys, NameThisBuildsSystemArchitectureAndKind) {
  // This suite runs on the Linux x86_64 build.
  EXPECT_EQ(platform_keys(), (std::array<std::string, 2>{"linux-x86_64-tar", "linux-x86_64"}));
}

}  // namespace
}  // namespace orveth::updater
