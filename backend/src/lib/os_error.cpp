#include "lib/os_error.h"

#include <cstring>

#include "lib/fill.h"
#include "lib/os_error.h"

namespace orveth {
namespace {

// strerror_r comes in two forms: glibc's returns the text (which may or may not
// be in the buffer), the POSIX one fills the buffer and returns 0 on success.
[[maybe_unused]] const char* error_text(const char* returned, const char* /*buffer*/) {
  return returned;
}
[[maybe_unused]] const char* error_text(int returned, const char* buffer) {
  return returned == 0 ? buffer : "Unknown error";
}

}  // namespace

// strerror_r rather than strerror: workers of a batch call this at the same
// time, and strerror may hand them one shared buffer.
std::string os_error_text(int errno_value) {
  char buffer[256] = {};
  const char* text = error_text(::strerror_r(errno_value, buffer, sizeof buffer), buffer);
  return fill(kOsError, {text, std::to_string(errno_value)});
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error_text(code.value());
  }
  return code.message();
}

}  // namespace orveth
