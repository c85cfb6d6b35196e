// Standard reason phrases of HTTP status codes ("404" → "Not Found").
#pragma once

#include <string_view>

namespace orveth::updater {

// Empty for a code without a registered phrase.
std::string_view reason_phrase(long status);

}  // namespace orveth::updater
