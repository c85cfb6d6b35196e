// The operating system's error text (kOsError), as every message that carries one shows it:
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace orveth {

// The system's description of an error number, then the number.
inline constexpr std::string_view kOsError = "{} (os error {})";

std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& code);

}  // namespace orveth
