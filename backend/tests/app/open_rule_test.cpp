#include "app/open_rule.h"

#include <gtest/gtest.h>

#include <string>

using orveth::app::may_open_address;

TEST(OpenRule, AcceptsTheFourSchemesFollowedByAWordCharacterAndMore) {
  for (const char* address :
       {"https://orveth.app", "http://localhost:8080/x", "mailto:me@example.org", "tel:5550100",
        "tel:12", "https://a/", "http://_x", "https://9.9.9.9"}) {
    // The address itself is streamed into the failure message, so a failing loop entry names which
    // one broke.
    EXPECT_TRUE(may_open_address(address)) << address;
  }
}

TEST(OpenRule, RefusesEverythingElse) {
  for (const char* address : {
           "",
           "https://",           // nothing after the scheme
           "https://a",          // one word character but nothing further
           "https://-evil.org",  // no word character first
           "https:///etc/passwd",
           "tel:",
           "tel:+15550100",  // '+' is not a word character
           "mailto:",
           "HTTPS://orveth.app",  // schemes match as written
           "file:///etc/passwd",
           "javascript:alert(1)",
           "ftp://example.org",
           "/usr/bin/xterm",
           "--help",
           "orveth://localhost/index.html",
           " https://orveth.app",
           "data:text/html,hi",
       }) {
    EXPECT_FALSE(may_open_address(address)) << address;
  }
}

TEST(OpenRule, RefusesControlCharactersAnywhere) {
  EXPECT_FALSE(may_open_address("https://orveth.app/\nrm -rf"));
  EXPECT_FALSE(may_open_address("https://orveth.app/\r"));
  // The explicit length 21 keeps the NUL and the 'x' after it in the string. A plain C string
  // would end at the NUL and leave only the plain address.
  EXPECT_FALSE(may_open_address(std::string("https://orveth.app/\0x", 21)));
  EXPECT_FALSE(may_open_address("https://orveth.app/\x7f"));
  // Bytes above 0x7f, here a UTF-8 é, are not control characters and pass.
  EXPECT_TRUE(may_open_address("https://orveth.app/caf\xc3\xa9"));
}
