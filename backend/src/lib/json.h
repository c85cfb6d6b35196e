// The JSON value type of the bridge, and the checked readers every command
// argument goes through.
//
// Objects keep their keys in insertion order, so a record written field by
// field comes out in the bridge's key order. Doubles are written in the
// shortest form that reads back to the same value, always with a fraction or
// exponent ("25.0"); NaN and infinities are written as null.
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

// How a value is named in a description: integer `300`, floating point `80.5`,
// string "x", boolean `true`, null, map, sequence.
std::string describe_json_value(const Json& value);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::vector<std::string>> read_string_array(const Json& value);

// The compact text of the two-key object {key1: value1, key2: value2}, built
// without copying the values (host lines carry whole batch results).
std::string json_pair_text(std::string_view key1, const Json& value1, std::string_view key2,
                           const Json& value2);

// Matches `value` exactly against `names`; yields the index of the match.
Result<std::size_t> read_variant(const Json& value, const std::vector<std::string_view>& names);

}  // namespace orveth
