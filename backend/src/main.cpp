#include <cstdio>

#include "lib/config.h"

int main() {
  std::printf(
      "%s %s: the desktop window is not built yet; the commands run through orveth-headless.\n",
      orveth::config::kProductName.data(), orveth::config::kVersion.data());
  return 0;
}
