/*
 * Tests three small helpers: UUID v4 generation as single draws and through a reusable batch,
 * percentage rounding and savings arithmetic, and lossy UTF-8 repair with its matching validity
 * check. Each test checks outputs against fixed text or exact numbers, so any change in format,
 * rounding or replacement policy shows up here.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lib/percent.h"
#include "lib/utf8.h"
#include "platform/os/uuid.h"

namespace orveth {
namespace {

TEST(Uuid, IsVersion4TextWithTheRfcVariant) {
  // Only lowercase hex is accepted: the third group must start with the version digit 4 and the
  // fourth with 8, 9, a or b, the two top variant bits being 10.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  os::UuidBatch batch;
  for (int i = 0; i < 200; ++i) {
    // Each round checks one standalone draw and one draw from the same batch, so both sources must
    // produce the same form.
    for (const std::string& id : {os::new_uuid_v4(), batch.next()}) {
      ASSERT_EQ(id.size(), 36u);
      EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
  }
}

// The version and variant bits are overwritten whatever the random bytes are. With all ones the
// variant nibble 1111 is masked to 1011, giving b; with all zeros 0000 becomes 1000, giving 8.
TEST(Uuid, ForcesVersionAndVariantBits) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(os::format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(os::format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
}

// Every draw must be distinct across three sources, 5000 draws each. Any repeat, whether within
// one batch or between sources, leaves the set below 15000.
TEST(Uuid, DrawsAreUniqueSingleAndInBatchesAcrossRefills) {
  std::set<std::string> seen;
  os::UuidBatch first, second;
  for (int i = 0; i < 5000; ++i) {
    seen.insert(os::new_uuid_v4());
    seen.insert(first.next());
    seen.insert(second.next());
  }
  EXPECT_EQ(seen.size(), 15000u);
}

TEST(Percent, RoundsHalvesAwayFromZero) {
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{0.125, 0.13}, Case{-0.125, -0.13}, Case{12.5, 12.5}, Case{0.0, 0.0},
                        Case{99.994, 99.99}, Case{99.995000001, 100.0}, Case{-3.165, -3.17},
                        Case{1.0 / 3.0 * 100.0, 33.33}}) {
    EXPECT_DOUBLE_EQ(round_to_hundredths(c.in), c.out) << c.in;
  }
}

// Savings are (original - output) / original * 100, rounded to hundredths and compared exactly.
// For example (3, 2) is 33.333... and gives 33.33. An original of 0 yields 0 instead of dividing
// by zero, and a larger output gives a negative figure.
TEST(Percent, SavingsOfSizes) {
  EXPECT_EQ(savings_percent(1000, 750), 25.0);
  EXPECT_EQ(savings_percent(1000, 1000), 0.0);
  EXPECT_EQ(savings_percent(0, 10), 0.0);
  EXPECT_EQ(savings_percent(1000, 1250), -25.0);
  EXPECT_EQ(savings_percent(3, 2), 33.33);
  EXPECT_EQ(savings_percent(8, 7), 12.5);
  EXPECT_EQ(savings_percent(800, 799), 0.13);  // 0.125 rounds up
}

// Bytes that cannot start a sequence are replaced one each. A valid prefix cut short, as in the
// three-byte case, collapses to a single replacement.
TEST(PathText, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  // UTF-8 encoding of U+FFFD, the replacement character.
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
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    // Validity must agree with repair: a string is valid exactly when lossy conversion leaves it
    // unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace orveth
