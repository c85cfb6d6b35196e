// Version-4 UUID text from the operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orveth::os {

// 36 lower-case characters, groups of 8-4-4-4-12, version 4, RFC 4122 variant.
// A failing random source is a broken platform: the process aborts.
std::string new_uuid_v4();

// Ids in bulk: the random bytes of many ids come from the operating system in
// one call. One instance per task; not for sharing between threads.
class UuidBatch {
 public:
  std::string next();

 private:
  static constexpr std::size_t kIds = 64;
  std::array<std::uint8_t, 16 * kIds> pool_;
  std::size_t used_ = pool_.size();
};

// Formats 16 bytes as a version-4 UUID, forcing the version and variant bits.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

}  // namespace orveth::os
