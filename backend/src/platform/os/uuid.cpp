/*
 * Builds version-4 UUID text from getrandom bytes: new_uuid_v4 draws 16 bytes per id, while
 * UuidBatch draws a 1024-byte pool once per 64 ids and hands it out 16 bytes at a time.
 */
#include "platform/os/uuid.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "lib/fatal.h"
#include "lib/os_error.h"

namespace orveth::os {

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  // The version nibble and the variant bits are forced; e.g. bytes 0xFF become 0x4F and 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

namespace {

void fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop resumes at filled; errors other
    // than EINTR abort.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal("the operating system's random source failed: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  return format_uuid_v4(bytes);
}

std::string UuidBatch::next() {
  // used_ starts at the pool's size, so the first call fills it.
  if (used_ == pool_.size()) {
    fill_random(pool_);
    used_ = 0;
  }
  std::array<std::uint8_t, 16> bytes;
  std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(used_), bytes.size(), bytes.begin());
  used_ += bytes.size();
  return format_uuid_v4(bytes);
}

}  // namespace orveth::os
