/*
 * Parses outside JSON text under size and depth limits and turns ill-typed values into the
 * bridge's error descriptions. parse_json runs two cheap checks, the byte length and then a
 * bracket scan by too_deep_at, before handing the text to the library, and each library exception
 * becomes an error. The read_* functions check a value's JSON type first and name any mismatch
 * through describe_json_value, so every message shows the found value the same way. The unsigned
 * readers share one template that tells out-of-range and negative numbers apart from wrong types.
 */
#include "lib/json.h"

#include <limits>
#include <optional>

namespace orveth {
namespace {

// The library's dump can print a whole double with no fraction, such as 80 for 80.0, so ".0" is
// added unless the text already has a point or an exponent; 'n' keeps "null", the library's text
// for NaN and infinities, from gaining one.
std::string float_text(double value) {
  std::string text = Json(value).dump();
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Only numbers stored as unsigned are accepted; 300 read as u8 exceeds 255 and gives "invalid
// value: integer `300`, expected u8".
template <class T>
Result<T> read_unsigned(const Json& value, std::string_view name) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) return invalid_value(value, name);
    return static_cast<T>(n);
  }
  // In parsed text the library stores non-negative integers as unsigned, so an integer that is not
  // unsigned here is negative: a value error, not a type error.
  if (value.is_number_integer()) return invalid_value(value, name);  // negative
  return invalid_type(value, name);
}

// Where the text first opens an array or object more than kMaxJsonDepth
// levels deep, brackets inside strings not counted; nullopt when it never does.
// Malformed text is left to the parser.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a string a backslash makes the next character literal, so \" does not end it; only an
    // unescaped quote does.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth counts the bracket just opened: with a limit of 64, the 65th nested opening returns
      // its offset, which parse_json reports as offset + 1.
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& callback) {
  // Checked before the scan so an oversized text is never walked; the message takes the library's
  // parse error form, pointing at byte kMaxJsonBytes + 1.
  if (text.size() > kMaxJsonBytes) {
    return make_error("[json.exception.parse_error.101] parse error at byte " +
                      std::to_string(kMaxJsonBytes + 1) + ": text longer than " +
                      std::to_string(kMaxJsonBytes) + " bytes");
  }
  if (const auto at = too_deep_at(text)) {
    return make_error("[json.exception.parse_error.101] parse error at byte " +
                      std::to_string(*at + 1) + ": nesting deeper than " +
                      std::to_string(kMaxJsonDepth) + " levels");
  }
  // Library parse errors arrive as exceptions; each one becomes an error carrying the library's
  // own message.
  try {
    return Json::parse(text, callback);
  } catch (const Json::exception& error) {
    return make_error(error.what());
  }
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    // dump gives the string with its JSON quoting and escapes, so a string x appears as "x".
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

Error invalid_type(const Json& found, std::string_view expected) {
  return make_error("invalid type: " + describe_json_value(found) + ", expected " +
                    std::string(expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
  return make_error("invalid value: " + describe_json_value(found) + ", expected " +
                    std::string(expected));
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& value) {
  return read_unsigned<std::uint8_t>(value, "u8");
}
Result<std::uint32_t> read_u32(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}
Result<std::uint64_t> read_u64(const Json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

Result<std::vector<std::string>> read_string_array(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto text = read_string(item);
    // Stops at the first element that is not a string and returns its error as it stands, without
    // the element's position.
    if (!text) return make_error(text.error());
    out.push_back(std::move(text).value());
  }
  return out;
}

Result<std::string> read_string_at_most(const Json& value, std::size_t max_bytes) {
  if (!value.is_string()) return invalid_type(value, "a string");
  const auto& text = value.get_ref<const std::string&>();
  // The length is counted in bytes of the stored text, not in characters.
  if (text.size() > max_bytes) {
    return make_error("invalid length " + std::to_string(text.size()) +
                      ", expected a string of at most " + std::to_string(max_bytes) + " bytes");
  }
  return text;
}

Result<std::size_t> read_variant(const Json& value, const std::vector<std::string_view>& names) {
  // Only a string can match; any other JSON type is a type error.
  if (!value.is_string()) return invalid_type(value, "string or map");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == names[i]) return i;
  }
  // With no match the expected names are listed in their given order: names a and b give "`a`,
  // `b`".
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected += (i == 0 ? "`" : ", `");
    expected += names[i];
    expected += "`";
  }
  return make_error("unknown variant `" + text + "`, expected one of " + expected);
}

}  // namespace orveth
