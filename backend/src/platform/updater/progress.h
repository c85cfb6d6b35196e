// Download progress: the announced total from a Content-Length value and the
// percentage reported after each received chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orveth::updater {

// An unsigned decimal integer with an optional leading "+"; anything else
// (including a value beyond 64 bits) announces no total.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// received ÷ total × 100 in double precision, truncated toward zero into 32
// bits (NaN gives 0, values beyond the range the largest value), at most 100.
std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total);

}  // namespace orveth::updater
