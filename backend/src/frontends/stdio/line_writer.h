// Whole JSON lines to an output stream, from any thread: each line is written
// and flushed under one lock, so lines never interleave.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace orveth::stdio_host {

class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}

  // {"id": id, "ok": value} with the value given as JSON text.
  void write_ok(const Json& id, std::string_view value);
  // {"id": id, "err": "text"}
  void write_err(const Json& id, std::string_view text);
  // {"event": "name", "payload": payload} with the payload given as JSON text.
  void write_event(std::string_view name, std::string_view payload);

 private:
  void write_line(std::string line);

  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace orveth::stdio_host
