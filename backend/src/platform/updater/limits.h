// The bounds of the update service's transfers: how large the manifest and
// the package may be, how long connecting may take, and how long a transfer
// may crawl below kStallSpeed bytes per second before it is given up. A
// server that stalls, or sends without end, thus ends the command with an
// error instead of hanging it or filling memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace orveth::updater {

inline constexpr long kStallSpeed = 1024;  // bytes per second

struct TransferLimits {
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;  // 1 MiB
  std::uint64_t package_bytes = std::uint64_t{1} << 30;   // 1 GiB
  long connect_seconds = 30;
  long stall_seconds = 30;
};

inline constexpr std::string_view kManifestTooLarge =
    "The update manifest is larger than the limit of {} bytes";
inline constexpr std::string_view kPackageTooLarge =
    "The update package is larger than the limit of {} bytes";

}  // namespace orveth::updater
