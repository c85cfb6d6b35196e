// add_paths over a folder tree: prints the best wall time of a few runs and
// the microseconds per listed file. The floor it is compared against (find
// plus reading 16 bytes of every file) is measured by scripts/bench/intake.sh.
#include <chrono>
#include <cstdio>
#include <string>

#include "commands/intake.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  constexpr int kRuns = 5;
  double best_seconds = 1e300;
  std::size_t files = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    files = orveth::add_paths({argv[1]}).size();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best_seconds) best_seconds = took.count();
  }
  std::printf("files=%zu seconds=%.6f us_per_file=%.3f\n", files, best_seconds,
              files == 0 ? 0.0 : best_seconds * 1e6 / static_cast<double>(files));
  return 0;
}
