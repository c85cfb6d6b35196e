// Benchmark driver for the PNG optimizer: optimizes each file given at one
// preset and prints one line per file and a total line:
//   file <name> <input bytes> <output bytes> <seconds>
//   total <input bytes> <output bytes> <seconds>
// Usage: orveth-pngopt-bench PRESET [--out DIR] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pngopt/pngopt.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PRESET [--out DIR] FILE...\n", argv[0]);
    return 2;
  }
  const int preset = std::atoi(argv[1]);
  int first = 2;
  std::filesystem::path out_dir;
  if (std::string(argv[2]) == "--out" && argc > 4) {
    out_dir = argv[3];
    first = 4;
  }
  std::size_t total_in = 0, total_out = 0;
  double total_seconds = 0;
  for (int i = first; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    const auto png = read_file(path);
    const auto start = std::chrono::steady_clock::now();
    auto result = orveth::pngopt::optimize(png, preset);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::fprintf(stderr, "%s: %s\n", argv[i], result.error().c_str());
      return 1;
    }
    if (!out_dir.empty()) {
      std::ofstream(out_dir / path.filename(), std::ios::binary)
          .write(reinterpret_cast<const char*>(result->data()),
                 static_cast<std::streamsize>(result->size()));
    }
    std::printf("file %s %zu %zu %.3f\n", path.filename().c_str(), png.size(), result->size(),
                seconds);
    total_in += png.size();
    total_out += result->size();
    total_seconds += seconds;
  }
  std::printf("total %zu %zu %.3f\n", total_in, total_out, total_seconds);
  return 0;
}
