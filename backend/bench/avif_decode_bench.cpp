// Decoding time of one AVIF file through decode_file, best of N rounds, for
// scripts/bench/avif.sh to set beside avifdec's.
// usage: orveth-avif-decode-bench FILE.avif ROUNDS   prints seconds=…
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/codec/decode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.avif ROUNDS\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[2]);
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto decoded = orveth::codec::decode_file(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!decoded) {
      std::fprintf(stderr, "%s\n", decoded.error().c_str());
      return 1;
    }
    if (took.count() < best) best = took.count();
  }
  std::printf("seconds=%.4f\n", best);
  return 0;
}
