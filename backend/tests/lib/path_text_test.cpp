#include "lib/path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/utf8.h"

namespace orveth {
namespace {

TEST(PathText, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const Case& c : {
           Case{"plain/ascii.png", "plain/ascii.png"},
           Case{"caf\xC3\xA9", "caf\xC3\xA9"},                   // valid two-byte
           Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // valid four-byte
           Case{"a\xFFz", "a" + fffd + "z"},                     // never-valid byte
           Case{"a\xC3", "a" + fffd},                            // truncated at the end
           Case{"\xE2\x82z", fffd + "z"},                        // truncated three-byte: one U+FFFD
           Case{"\xC0\xAF", fffd + fffd},                        // overlong lead
           Case{"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
           Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
           Case{"\x80\x80", fffd + fffd},                        // lone continuations
       }) {
    EXPECT_EQ(path_display(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

// Record text carries a path's exact bytes: valid UTF-8 as it is, each byte
// of an invalid sequence as NUL and two hex digits, and back again.
TEST(PathText, CarriesTheExactBytesOneToOne) {
  struct Case {
    std::string bytes, text;
  };
  using namespace std::string_literals;
  for (const Case& c : {
           Case{"/photos/caf\xC3\xA9.png", "/photos/caf\xC3\xA9.png"},
           Case{"/photos/caf\xEF\xBF\xBD.png", "/photos/caf\xEF\xBF\xBD.png"},
           Case{"/photos/caf\xE9.png", "/photos/caf\0e9.png"s},
           Case{"\xF0\x9F\x98", "\0f0\09f\098"s},
           Case{"\\0e9 and %e9", "\\0e9 and %e9"},  // look-alikes of the escape stay text
       }) {
    EXPECT_EQ(path_text(c.bytes), c.text);
    EXPECT_EQ(path_from_text(c.text).native(), c.bytes);
  }
}

}  // namespace
}  // namespace orveth
