/*
 * Checks that base64_decode accepts standard padded text and gives the exact error text for each
 * kind of bad input; a symbol is named by its character code and zero-based offset, so '!' at
 * offset 4 reads "Invalid symbol 33, offset 4."
 */
#include "platform/updater/base64.h"

#include <gtest/gtest.h>

namespace orveth::updater {
namespace {

TEST(Base64, DecodesStandardPaddedText) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}};
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text;
    EXPECT_EQ(*decoded, c.decoded);
  }
}

TEST(Base64, NamesTheFirstFault) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vYm=", "Invalid padding"},
      {"Zm9vYm==Zg==", "Invalid symbol 61, offset 6."},
      {"=m9v", "Invalid symbol 61, offset 0."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zm8", "Invalid padding"},
      {"Zg", "Invalid padding"},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
  };
  // The last-symbol cases set bits beyond the decoded bytes: in "Zm9=" '9' is 61, whose two spare
  // low bits are 01; in "Zh==" 'h' is 33, whose four spare bits are 0001.
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace orveth::updater
