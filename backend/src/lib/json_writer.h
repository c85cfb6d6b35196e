// JsonWriter: compact JSON text appended straight to a string, the form in
// which every command result and event payload leaves the back end.
//
// Records are written field by field without building a value tree first, so
// a batch of thousands of results costs one pass over them. The writer places
// the commas; the caller opens and closes what it writes, in order.
//
// Forms: strings with standard JSON escaping (", \, \b \f \n \r \t, other
// control characters as \u00XX, everything else as UTF-8, bytes that are not
// valid UTF-8 replaced by U+FFFD); unsigned integers in decimal; doubles in the
// shortest form that reads back to the same value, always with a fraction or
// an exponent ("25.0"), NaN and infinities as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace orveth {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& unsigned_integer(std::uint64_t value);
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A value that is already compact JSON text, copied as it stands.
  JsonWriter& raw(std::string_view json_text);

  // Optionals: the value, or null.
  JsonWriter& string_or_null(const std::optional<std::string>& text);
  JsonWriter& unsigned_or_null(std::optional<std::uint64_t> value);
  JsonWriter& number_or_null(std::optional<double> value);

 private:
  // Writes the comma between two elements of one object or array.
  void separate();

  std::string& out_;
  // True right after an opening bracket or a key: the next value takes no comma.
  bool at_start_ = true;
};

// A JSON value as compact text, by the same rules as JsonWriter.
std::string to_json_text(const Json& value);

}  // namespace orveth
