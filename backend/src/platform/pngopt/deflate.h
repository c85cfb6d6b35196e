// Deflate back ends producing zlib streams (the content of IDAT).
//
// libdeflate at levels 1..12 with an output cap: a stream that would not fit
// under the cap is abandoned early, which is how a losing trial stops. zopfli
// for the last few percent, its 1 MiB master blocks compressed in parallel
// (each block sees the data before it, so the stream equals zopfli's serial
// output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace orveth::pngopt {

// One libdeflate compressor; reusable, not shareable between threads.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The zlib stream, or nothing when it would take more than `limit` bytes.
  std::optional<std::vector<std::uint8_t>> zlib(std::span<const std::uint8_t> data,
                                                std::size_t limit);
  // Size of the raw deflate stream of `data`, or 0 when it exceeds `limit`.
  std::size_t deflate_size(std::span<const std::uint8_t> data, std::size_t limit);

 private:
  libdeflate_compressor* compressor_;
  std::vector<std::uint8_t> scratch_;
};

// zopfli's zlib stream with the given number of iterations per block.
std::vector<std::uint8_t> zopfli_zlib(std::span<const std::uint8_t> data, int iterations);

}  // namespace orveth::pngopt
