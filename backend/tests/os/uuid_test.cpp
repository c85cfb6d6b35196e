/*
 * Checks that single draws and UuidBatch draws are 36-character version 4 UUID text, that
 * format_uuid_v4 forces the version and variant bits, and that draws do not repeat.
 */
#include "platform/os/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>

namespace orveth {
namespace {

TEST(Uuid, IsVersion4TextWithTheRfcVariant) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  os::UuidBatch batch;
  for (int i = 0; i < 200; ++i) {
    for (const std::string& id : {os::new_uuid_v4(), batch.next()}) {
      ASSERT_EQ(id.size(), 36u);
      EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
  }
}

TEST(Uuid, ForcesVersionAndVariantBits) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // All ones gives version nibble 4 and variant nibble b; all zeros gives 4 and 8, so both fields
  // are set whatever the random bytes hold.
  EXPECT_EQ(os::format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(os::format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
}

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

}  // namespace
}  // namespace orveth
