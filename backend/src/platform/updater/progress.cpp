/*
 * Turns a Content-Length header value into an optional total and turns a byte count into a whole
 * percentage that stays between 0 and 100.
 */
#include "platform/updater/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace orveth::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  // Only one '+' is stripped, and a digit must start what remains, so "-5", " 5" and "++5" give no
  // total.
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  std::uint64_t total = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
  // ec reports a value beyond 2^64−1, and an end short of the text rejects trailing characters
  // such as "12 " or "12abc".
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return total;
}

std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  // A total of 0 gives NaN for 0 received, which is reported as 0, and infinity otherwise, which
  // is clamped to 100; e.g. 512 of 2048 gives 25.0, so 25.
  const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  std::uint32_t whole = 0;
  if (std::isnan(percent)) {
    whole = 0;
  } else if (percent >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    whole = std::numeric_limits<std::uint32_t>::max();
  } else {
    whole = static_cast<std::uint32_t>(percent);
  }
  return std::min<std::uint32_t>(whole, 100);
}

}  // namespace orveth::updater
