// HTTPS GET on libcurl for the updater.
//
// Only https is spoken, on the first request and on every redirect;
// certificate and host-name checks are always on. `ca_file`, when given,
// takes the place of the system's certificate bundle (tests use it for a
// local certificate authority); the system's certificate folder stays
// trusted. Each request names the updater and its version as User-Agent.
// Connecting is bounded by `connect_seconds`, and a transfer slower than
// kStallSpeed (limits.h) for `stall_seconds` fails as a transport error. A
// body larger than `max_body_bytes`, whatever the response's status, is not
// read to its end: an announced Content-Length over the bound stops the
// transfer before the body, a longer body as soon as it passes the bound;
// either way the result has `body_too_large` set. A request still running
// after `deadline_seconds` (with `deadline_bytes_per_second`, extended to
// the announced Content-Length at that rate) is stopped with
// `deadline_passed` set.
//
// Errors: libcurl's description of a transport failure (followed by ": " and
// its detail when it gives one), or "Failed to start an HTTP request" when a
// request cannot be set up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace orveth::updater {

struct HttpRequest {
  std::string url;
  std::string accept;  // the Accept header
  std::filesystem::path ca_file;
  std::uint64_t max_body_bytes = 0;
  long connect_seconds = 0;
  long stall_seconds = 0;
  long deadline_seconds = 0;
  std::uint64_t deadline_bytes_per_second = 0;  // 0: the deadline is fixed
};

// The final response's status line and the headers the updater reads.
struct HttpHead {
  long status = 0;
  std::optional<std::string> content_length;
  bool body_too_large = false;
  bool deadline_passed = false;
};

// Receives each chunk of a 2xx response's body as it arrives; other responses'
// bodies are dropped.
using BodySink = std::function<void(const HttpHead& head, std::string_view chunk)>;

// Sets up libcurl's process-wide state on the first call and never tears it
// down; later calls report the first outcome. Hosts call it at start-up,
// before any thread of theirs can request; http_get calls it too. Fails with
// libcurl's description.
Status init_http();

// Fails only on transport errors (or a failed init_http), with libcurl's
// description.
Result<HttpHead> http_get(const HttpRequest& request, const BodySink& on_chunk);

bool is_success(long status);

// "404 Not Found": the code and its standard reason phrase, whatever phrase
// the server sent; "499 <unknown status code>" for a code without one.
std::string status_text(const HttpHead& head);

}  // namespace orveth::updater
