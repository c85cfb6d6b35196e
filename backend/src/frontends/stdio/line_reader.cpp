/*
 * Reads byte by byte from the stream buffer up to "\n"; once a line reaches max_bytes its text is
 * freed and the rest of the line is skipped.
 */
#include "frontends/stdio/line_reader.h"

namespace orveth::stdio_host {

LineRead read_line(std::streambuf& in, std::string& line, std::size_t max_bytes) {
  using Traits = std::streambuf::traits_type;
  line.clear();
  bool any = false;
  bool too_long = false;
  for (int c = in.sbumpc(); c != Traits::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') return too_long ? LineRead::TooLong : LineRead::Line;
    if (too_long) continue;
    // With max_bytes 3, "abcd\n" stores "abc", reaches the bound at 'd', frees the buffer and then
    // returns TooLong at "\n".
    if (line.size() == max_bytes) {
      too_long = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(Traits::to_char_type(c));
  }
  // Input that ends without "\n" still yields its last line.
  if (!any) return LineRead::End;
  return too_long ? LineRead::TooLong : LineRead::Line;
}

}  // namespace orveth::stdio_host
