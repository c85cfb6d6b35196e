// Strict standard base64 (RFC 4648 alphabet, canonical "=" padding required,
// no whitespace, no trailing bits). Failures name the first offending byte by
// its numeric value and offset:
//   "Invalid symbol {}, offset {}."
//       a byte outside the alphabet, or a misplaced "="
//   "Invalid input length: {}"
//       a lone trailing symbol
//   "Invalid last symbol {}, offset {}."
//       the last symbol carries bits that are not part of the data
//   "Invalid padding"
//       missing or extra "="
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace orveth::updater {

Result<std::string> base64_decode(std::string_view text);

}  // namespace orveth::updater
