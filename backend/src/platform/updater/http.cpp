/*
 * Performs one HTTPS GET through libcurl, passing 2xx body chunks to a sink and returning the
 * final response's head. Three callbacks share one Transfer through their user pointer: the header
 * callback parses each status line and Content-Length and resets per response, the body callback
 * counts bytes against the bound, and the progress callback enforces a deadline scaled by the
 * announced length. A callback that stops the transfer sets a flag in the head, and http_get then
 * returns that head in place of libcurl's error. http_get runs the one-time global set-up itself
 * before making a handle.
 */
#include "platform/updater/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "lib/config.h"
#include "platform/updater/http_status.h"
#include "platform/updater/limits.h"
#include "platform/updater/progress.h"
#include "lib/fill.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// head is what http_get returns; received counts only the current response's body.
struct Transfer {
  HttpHead head;
  const BodySink* sink = nullptr;
  std::uint64_t max_body_bytes = 0;
  std::uint64_t received = 0;
  std::chrono::steady_clock::time_point started;
  std::chrono::seconds deadline{0};
  std::uint64_t deadline_bytes_per_second = 0;
};

// The request's deadline, extended to the announced body at the given rate.
std::chrono::seconds deadline_of(const Transfer& transfer) {
  const auto& length = transfer.head.content_length;
  const auto announced = length ? parse_content_length(*length) : std::nullopt;
  // Example: a 10-second deadline at 1 000 000 bytes a second with 50 000 000 bytes announced
  // gives max(10 s, 50 s) = 50 s; no rate or no parsable length leaves the plain deadline.
  if (transfer.deadline_bytes_per_second == 0 || !announced) return transfer.deadline;
  const auto scaled = std::chrono::seconds(*announced / transfer.deadline_bytes_per_second);
  return std::max(transfer.deadline, scaled);
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // " 200 OK\r\n" trims to "200 OK"; an all-blank line gives an empty view.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so prefix must already be lower-case, as "content-length:" is.
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// "HTTP/1.1 404 Not Found": every status line starts a new response (redirects,
// interim answers), so the head is reset on each.
void read_status_line(std::string_view line, HttpHead& head) {
  head = HttpHead{};
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos) return;
  std::string_view rest = line.substr(first_space + 1);
  const auto second_space = rest.find(' ');
  // For "HTTP/1.1 404 Not Found" the code is "404" and status becomes 404; the first non-digit
  // ends the parse.
  const std::string_view code = rest.substr(0, second_space);
  for (char c : code) {
    if (c < '0' || c > '9') return;
    head.status = head.status * 10 + (c - '0');
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kContentLength = "content-length:";
  if (line.starts_with("HTTP/")) {
    read_status_line(trim(line), transfer.head);
    // Each new response starts its body count afresh, so a redirect's body does not count against
    // the final answer's bound.
    transfer.received = 0;
  } else if (trim(line).empty()) {
    // The end of a response's head: a body announced too large is not read.
    const auto& length = transfer.head.content_length;
    const auto announced = length ? parse_content_length(*length) : std::nullopt;
    if (announced && *announced > transfer.max_body_bytes) {
      transfer.head.body_too_large = true;
      // Returning fewer bytes than given makes libcurl abort the transfer; the flag lets http_get
      // report why.
      return 0;
    }
  } else if (starts_with_nocase(line, kContentLength)) {
    transfer.head.content_length = std::string(trim(line.substr(kContentLength.size())));
  }
  return size * count;
}

// Every body counts against the bound, an error page's as much as the
// answer's; only a 2xx body reaches the sink.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // A body may arrive without any Content-Length, so the bound is checked again here on the
  // running total.
  transfer.received += size * count;
  if (transfer.received > transfer.max_body_bytes) {
    transfer.head.body_too_large = true;
    return 0;
  }
  if (is_success(transfer.head.status)) {
    (*transfer.sink)(transfer.head, std::string_view(data, size * count));
  }
  return size * count;
}

// Called by libcurl at least once a second, data or not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Returning non-zero aborts the transfer. The deadline is recomputed on each call, since
  // Content-Length may only have arrived meanwhile.
  if (std::chrono::steady_clock::now() - transfer.started <= deadline_of(transfer)) return 0;
  transfer.head.deadline_passed = true;
  return 1;
}

Error curl_error(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  // detail is libcurl's error buffer; an empty one adds nothing to the standard text.
  if (detail[0] != '\0') text += std::string(": ") + std::string(trim(detail));
  return make_error(std::move(text));
}

}  // namespace

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

std::string status_text(const HttpHead& head) {
  const std::string_view standard = reason_phrase(head.status);
  return std::to_string(head.status) + " " +
         std::string(standard.empty() ? std::string_view("<unknown status code>") : standard);
}

Status init_http() {
  // libcurl's process-wide set-up is safe only while no other thread runs (on
  // builds without CURL_VERSION_THREADSAFE), so it happens once, on the first
  // call, and is never undone: a clean-up while another thread requests would
  // pull the state from under it. The process's end releases it.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return curl_error(code, "");
  return {};
}

Result<HttpHead> http_get(const HttpRequest& request, const BodySink& on_chunk) {
  if (Status ready = init_http(); !ready) return make_error(ready.error());
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return make_error(std::string(kRequestFailed));

  const std::string accept = "Accept: " + request.accept;
  // The header list must outlive curl_easy_perform, so it is held here until the function returns.
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
  if (!headers) return make_error(std::string(kRequestFailed));
  const std::string user_agent = "orveth-updater/" + std::string(config::kVersion);

  Transfer transfer;
  transfer.sink = &on_chunk;
  transfer.max_body_bytes = request.max_body_bytes;
  transfer.started = std::chrono::steady_clock::now();
  transfer.deadline = std::chrono::seconds(request.deadline_seconds);
  transfer.deadline_bytes_per_second = request.deadline_bytes_per_second;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Both the first request and every redirect are limited to HTTPS, with certificate and host
  // checks on.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  // Keeps libcurl from raising signals, as multi-threaded programs need.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connect_seconds);
  // A transfer slower than kStallSpeed bytes a second for stall_seconds is abandoned as stalled.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallSpeed);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are switched on so that on_progress can enforce the deadline.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // When a callback stopped the transfer, libcurl's code only says so; the head with its flag
  // tells the caller the reason.
  if (transfer.head.body_too_large || transfer.head.deadline_passed) return transfer.head;
  if (code != CURLE_OK) return curl_error(code, error_buffer);
  return transfer.head;
}

}  // namespace orveth::updater
