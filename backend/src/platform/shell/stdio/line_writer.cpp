#include "platform/shell/stdio/line_writer.h"

#include "lib/records.h"

namespace orveth::stdio_host {

void LineWriter::write(const Json& line) {
  std::string text = to_json_text(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace orveth::stdio_host
