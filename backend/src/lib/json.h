// The JSON value type of the bridge, and the checked readers every command
// argument goes through. (Values going out are written by lib/json_writer.h.)
//
// JSON text from outside is parsed by parse_json only, which refuses text
// longer than kMaxJsonBytes and nesting deeper than kMaxJsonDepth before any
// value is built: deep values would overflow the stack in the JSON library's
// recursive copy and comparison.
//
// A failed read yields one description in the bridge's forms:
//   missing field `{}`
//   unknown variant `{}`, expected one of `a`, `b`
//   invalid type: {found}, expected {what}
//   invalid value: {found}, expected {what}
//   invalid length {n}, expected {what}
// Readers elsewhere (records, manifests, shell components) make the last three
// with invalid_type, invalid_value and read_string_at_most.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orveth {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonBytes = 64u * 1024 * 1024;

// One JSON value from `text`, or the parser's description of what is wrong:
// the library's own parse error texts; for arrays and objects nested more
// than kMaxJsonDepth levels deep "[json.exception.parse_error.101] parse
// error at byte {n}: nesting deeper than 64 levels"; for text longer than
// kMaxJsonBytes "[json.exception.parse_error.101] parse error at byte
// 67108865: text longer than 67108864 bytes". `callback`, when given,
// is the library's parser callback (see nlohmann::json::parse).
Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// How a value is named in a description: integer `300`, floating point `80.5`,
// string "x", boolean `true`, null, map, sequence.
std::string describe_json_value(const Json& value);

// "invalid type: {found}, expected {expected}"
Error invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
Error invalid_value(const Json& found, std::string_view expected);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::vector<std::string>> read_string_array(const Json& value);
// A string of at most `max_bytes` bytes; a longer one is "invalid length {n},
// expected a string of at most {max_bytes} bytes".
Result<std::string> read_string_at_most(const Json& value, std::size_t max_bytes);

// The value under `key` of `object` (an object), read by `reader`; nullopt
// when there is no such key or it holds null.
template <class T>
Result<std::optional<T>> read_optional_field(const Json& object, std::string_view key,
                                             Result<T> (*reader)(const Json&)) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<T>();
  auto value = reader(*found);
  if (!value) return make_error(std::move(value).error());
  return std::optional<T>(std::move(value).value());
}

// Matches `value` exactly against `names`; yields the index of the match.
Result<std::size_t> read_variant(const Json& value, const std::vector<std::string_view>& names);

}  // namespace orveth
