// fatal(): the road for broken invariants and start-up failures. Writes the
// message to standard error and aborts at once, without unwinding or clean-up.
#pragma once

#include <string_view>

namespace orveth {

[[noreturn]] void fatal(std::string_view message);

}  // namespace orveth
