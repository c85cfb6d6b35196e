/*
 * Writes whole JSON lines from any thread through one mutex.
 */
#include "platform/shell/stdio/line_writer.h"

namespace orveth::stdio_host {

void LineWriter::write_pair(std::string_view key1, const Json& value1, std::string_view key2,
                            const Json& value2) {
  // The text is built before the lock is taken, so the lock covers only the write and the flush.
  std::string text = json_pair_text(key1, value1, key2, value2);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace orveth::stdio_host
