// The rule for addresses the page may hand to the system's opener: one of
// "mailto:", "tel:", "http://" or "https://", then at least one word character
// ([A-Za-z0-9_]), then at least one more character. Schemes are matched as
// written (case-sensitive). Addresses holding control characters (line breaks,
// NUL, DEL) are refused as well: nothing legitimate needs them, and an opener
// must never see them.
#pragma once

#include <string_view>

namespace orveth::app {

bool may_open_address(std::string_view address);

}  // namespace orveth::app
