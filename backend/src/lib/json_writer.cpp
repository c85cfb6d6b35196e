/*
 * Appends compact JSON tokens to the caller's string, and separate decides each comma from the
 * at_start_ flag. Opening brackets and keys set the flag so the next value writes no comma; values
 * and closing brackets clear it so the next sibling gets one. Strings are escaped in one pass
 * after invalid UTF-8 is replaced, and finite doubles always carry a fraction or an exponent.
 */
#include "lib/json_writer.h"

#include <charconv>
#include <cmath>

#include "lib/utf8.h"

namespace orveth {
namespace {

// Escapes one string whose bytes are valid UTF-8.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Runs of bytes that need no escape are copied in one append starting at plain_from; each
  // escaped byte first flushes the run before it. Bytes 0x80 and up pass through, so multibyte
  // UTF-8 stays as it is.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
}

}  // namespace

void JsonWriter::separate() {
  if (!at_start_) out_.push_back(',');
  at_start_ = false;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  at_start_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // Closing writes no comma of its own; clearing the flag makes the next sibling of this object
  // take one.
  out_.push_back('}');
  at_start_ = false;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  at_start_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  at_start_ = false;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  // The key goes through string(), which places the comma before it; setting at_start_ afterwards
  // keeps the value from getting a second one.
  string(name);
  out_.push_back(':');
  at_start_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  out_.push_back('"');
  if (is_valid_utf8(text)) {
    append_escaped(out_, text);
  } else {
    append_escaped(out_, utf8_lossy(text));
  }
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
  separate();
  // 20 digits hold the largest uint64, 18446744073709551615.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  // NaN and infinities go out as null, since JSON has no text for them.
  if (!std::isfinite(value)) return null();
  separate();
  char text[32];
  // to_chars without a format gives the shortest text that reads back to the same double; 25.0
  // comes out as "25", so ".0" is appended below.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  out_.append(written);
  if (written.find_first_of(".e") == std::string_view::npos) out_.append(".0");
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  separate();
  out_.append(json_text);
  return *this;
}

JsonWriter& JsonWriter::string_or_null(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}

JsonWriter& JsonWriter::unsigned_or_null(std::optional<std::uint64_t> value) {
  return value ? unsigned_integer(*value) : null();
}

JsonWriter& JsonWriter::number_or_null(std::optional<double> value) {
  return value ? number(*value) : null();
}

std::string to_json_text(const Json& value) {
  // Indent -1 gives compact text; the replace handler puts U+FFFD for invalid UTF-8 instead of
  // throwing, as string() does.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orveth
