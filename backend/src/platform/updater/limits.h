// The bounds of the update service's transfers: how large the manifest and
// the package may be (every response's body counts, whatever its status),
// how long connecting may take, how long a transfer may crawl below
// kStallSpeed bytes per second, and how long a whole request may take before
// it is given up. A server that stalls, trickles, or sends without end thus
// ends the command with an error instead of hanging it or filling memory.
#pragma once

#include <cstdint>
#include <string_view>
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

inline constexpr long kStallSpeed = 1024;  // bytes per second

struct TransferLimits {
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;  // 1 MiB
  std::uint64_t package_bytes = std::uint64_t{1} << 30;   // 1 GiB
  long connect_seconds = 30;
  long stall_seconds = 30;
  // The whole of a request, from its start to the body's last byte. The
  // package's grows with its announced size, at package_bytes_per_second
  // beyond the floor, so a large package on a slow line still arrives.
  long manifest_deadline_seconds = 60;
  long package_deadline_seconds = 120;
  std::uint64_t package_bytes_per_second = 64 * 1024;
};

}  // namespace orveth::updater
