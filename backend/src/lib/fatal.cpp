/*
 * Prints the message after "orveth: fatal: " to standard error, flushes it, then aborts.
 */
#include "lib/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace orveth {

void fatal(std::string_view message) {
  std::fprintf(stderr, "orveth: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orveth
