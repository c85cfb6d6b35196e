// Deflate back ends producing zlib streams (the content of IDAT).
//
// libdeflate at levels 1..12 with an output cap: a stream that would not fit
// under the cap is dropped (libdeflate 1.14 still compresses it to its end; a
// stream in parts starts no more parts once those done exceed the cap). zopfli
// for the last few percent, without its block splitting: each 1 MiB master
// block is one deflate block, the master blocks compressed in parallel (each
// sees the data before it, so the stream equals zopfli's serial output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "lib/stop_flag.h"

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
  // The first `size` bytes written by the last deflate_size call.
  std::span<const std::uint8_t> last_output(std::size_t size) const {
    return {scratch_.data(), size};
  }

 private:
  libdeflate_compressor* compressor_;
  std::vector<std::uint8_t> scratch_;
};

// libdeflate parts of zlib_in_parts: at least this big.
inline constexpr std::size_t kMinPartBytes = std::size_t{1} << 20;

// The zlib stream of `data` at a libdeflate level, or nothing when it would
// take more than `limit` bytes. Inputs of two parts or more are cut into parts
// compressed in parallel and joined into one stream (a part does not see the
// data before it, which costs a few bytes per part); smaller ones are
// compressed on the calling thread. Nothing either when `stop` is set before
// every part has started.
std::optional<std::vector<std::uint8_t>> zlib_in_parts(std::span<const std::uint8_t> data,
                                                       int level, std::size_t limit,
                                                       StopFlag stop = nullptr);

// Same, for data made a part at a time and never held whole: `part(i)` makes
// part i of `parts` (consecutive, in order), `at_once` parts are made and
// compressed side by side, and each is let go once its compressed form joins
// the stream.
using PartMaker = std::function<std::vector<std::uint8_t>(std::size_t)>;
std::optional<std::vector<std::uint8_t>> zlib_of_parts(std::size_t parts, const PartMaker& part,
                                                       std::size_t at_once, int level,
                                                       std::size_t limit, StopFlag stop = nullptr);

// zopfli's zlib stream with the given number of iterations per block.
std::vector<std::uint8_t> zopfli_zlib(std::span<const std::uint8_t> data, int iterations);

}  // namespace orveth::pngopt
