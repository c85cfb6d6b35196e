/*
 * Each method builds one complete JSON object in a local string; write_line then appends the
 * newline and writes and flushes it while holding the mutex.
 */
#include "frontends/stdio/line_writer.h"

#include "lib/json_writer.h"

namespace orveth::stdio_host {

void LineWriter::write_ok(const Json& id, std::string_view value) {
  std::string line;
  line.reserve(value.size() + 32);
  // The id is turned back into JSON text and value is inserted raw, so value must already be valid
  // JSON; the 32 extra bytes are only a reservation hint for keys and braces.
  JsonWriter(line).begin_object().key("id").raw(to_json_text(id)).key("ok").raw(value).end_object();
  write_line(std::move(line));
}

void LineWriter::write_err(const Json& id, std::string_view text) {
  std::string line;
  // Unlike the raw ok value, the error text is escaped as a JSON string.
  JsonWriter(line)
      .begin_object()
      .key("id")
      .raw(to_json_text(id))
      .key("err")
      .string(text)
      .end_object();
  write_line(std::move(line));
}

void LineWriter::write_event(std::string_view name, std::string_view payload) {
  std::string line;
  line.reserve(payload.size() + 32);
  JsonWriter(line)
      .begin_object()
      .key("event")
      .string(name)
      .key("payload")
      .raw(payload)
      .end_object();
  write_line(std::move(line));
}

void LineWriter::write_line(std::string line) {
  line.push_back('\n');
  // The line is built before the lock is taken, so only the write and flush are serialised.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace orveth::stdio_host
