// Whole JSON lines to an output stream, from any thread: each line is written
// and flushed under one lock, so lines never interleave.
#pragma once

#include <cstdio>
#include <mutex>

#include "lib/json.h"

namespace orveth::stdio_host {

class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}

  void write(const Json& line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace orveth::stdio_host
