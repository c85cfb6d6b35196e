// The JSON value type of the bridge, and the checked readers every command
// argument goes through. (Values going out are written by lib/json_writer.h.)
//
// JSON text is parsed by parse_json only, which refuses nesting deeper than
// kMaxJsonDepth before any value is built: deep values would overflow the
// stack in the JSON library's recursive copy and comparison.
//
// A failed read yields one description in the bridge's forms:
//   missing field `{}`
//   unknown variant `{}`, expected one of `a`, `b`
//   invalid type: {found}, expected {what}
//   invalid value: {found}, expected {what}
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orveth {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 64;

// One JSON value from `text`, or the parser's description of what is wrong:
// the library's own parse error texts, and for arrays and objects nested more
// than kMaxJsonDepth levels deep "[json.exception.parse_error.101] parse
// error at byte {n}: nesting deeper than 64 levels". `callback`, when given,
// is the library's parser callback (see nlohmann::json::parse).
Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// How a value is named in a description: integer `300`, floating point `80.5`,
// string "x", boolean `true`, null, map, sequence.
std::string describe_json_value(const Json& value);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::vector<std::string>> read_string_array(const Json& value);

// Matches `value` exactly against `names`; yields the index of the match.
Result<std::size_t> read_variant(const Json& value, const std::vector<std::string_view>& names);

}  // namespace orveth
