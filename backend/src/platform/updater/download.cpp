/*
 * Collects an update package in memory through http_get. Its body sink appends each 2xx chunk and
 * reports progress once the first chunk has shown whether a length was announced. After the
 * transfer, a failure is named in a fixed order: transport error, deadline, non-2xx status, then
 * too large a body.
 */
#include "platform/updater/download.h"

#include <algorithm>
#include <optional>

#include "lib/fill.h"
#include "platform/updater/http.h"
#include "platform/updater/progress.h"

namespace orveth::updater {

Result<std::vector<unsigned char>> download_package(const std::string& url,
                                                    const std::filesystem::path& ca_file,
                                                    const TransferLimits& limits,
                                                    const ProgressSink& on_progress) {
  std::vector<unsigned char> package;
  std::uint64_t received = 0;
  bool first_chunk = true;
  std::optional<std::uint64_t> total;
  const auto on_chunk = [&](const HttpHead& head, std::string_view chunk) {
    // Content-Length is parsed once, on the first chunk; an unparsable value leaves total empty
    // and progress silent.
    if (first_chunk) {
      first_chunk = false;
      if (head.content_length) total = parse_content_length(*head.content_length);
    }
    received += chunk.size();
    if (total) on_progress(progress_percent(received, *total));
    package.insert(package.end(), chunk.begin(), chunk.end());
  };
  auto head = http_get({url, "application/octet-stream", ca_file, limits.package_bytes,
                        limits.connect_seconds, limits.stall_seconds,
                        limits.package_deadline_seconds, limits.package_bytes_per_second},
                       on_chunk);
  if (!head) return make_error(std::move(head).error());
  if (head->deadline_passed) {
    const std::uint64_t announced =
        head->content_length ? parse_content_length(*head->content_length).value_or(0) : 0;
    // The deadline named is the one http.cpp's on_progress enforced. For example, a 60-second
    // deadline, 100 000 bytes a second and 30 000 000 bytes announced give max(60, 300) = 300
    // seconds.
    const std::uint64_t seconds = std::max<std::uint64_t>(
        static_cast<std::uint64_t>(limits.package_deadline_seconds),
        limits.package_bytes_per_second == 0 ? 0 : announced / limits.package_bytes_per_second);
    return make_error(fill(kPackageDeadline, {std::to_string(seconds)}));
  }
  if (!is_success(head->status)) {
    return make_error(fill(kDownloadStatusFailed, {status_text(*head)}));
  }
  if (head->body_too_large) {
    return make_error(fill(kPackageTooLarge, {std::to_string(limits.package_bytes)}));
  }
  return package;
}

}  // namespace orveth::updater
