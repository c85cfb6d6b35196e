// Whole JSON lines to an output stream, from any thread: each line is written
// and flushed under one lock, so lines never interleave.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "lib/json.h"

namespace orveth::stdio_host {

class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}

  // Writes {key1: value1, key2: value2} as one line.
  void write_pair(std::string_view key1, const Json& value1, std::string_view key2,
                  const Json& value2);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace orveth::stdio_host
