/*
 * Formats an errno value as the C library's text followed by the number, e.g. "... (os error 2)";
 * codes of other categories give their own message.
 */
#include "platform/os/os_error.h"

#include <cstring>

namespace orveth::os {

std::string os_error_text(int errno_value) {
  return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) +
         ")";
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error_text(code.value());
  }
  return code.message();
}

}  // namespace orveth::os
