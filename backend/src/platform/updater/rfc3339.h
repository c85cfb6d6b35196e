// RFC 3339 date-time validation ("2025-01-31T12:00:00Z",
// "2025-01-31t12:00:00.5+02:00"): full date, "T" (either case), full time
// with optional fraction, and "Z" or a numeric offset. Leap seconds (":60")
// are accepted as the RFC allows.
//
// Errors describe the first faulty part, e.g. "the 'day' component is out of
// range" or "unexpected trailing characters".
#pragma once

#include <string_view>

#include "lib/result.h"

namespace orveth::updater {

// Succeeds for a valid date-time; otherwise describes the first faulty part.
Status check_rfc3339(std::string_view text);

}  // namespace orveth::updater
