// Buffered reading of an image source for the decoders: an open regular file
// read through one fixed buffer of kBufferSize bytes (positional reads, so
// moving costs nothing), or bytes already in memory (an image stored inside
// another file) read in place.
//
// Reads go forward from the current position; seek moves anywhere. The end of
// the source is an empty or short read, never an error. A file is read only up
// to kMaxSourceBytes: a read that would go past it (the file grew after it was
// opened) fails. Errors: the operating system's text for a failed read, and
// "The file is larger than the source limit: {n} bytes of at most 1073741824"
// with n the end of the read. The first failure is kept: every later read
// fails with it, and failure() gives it to the caller after a decoding
// library has turned it into a damage report of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orveth::codec {

class SourceReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Reads `fd` (neither owned nor closed), a regular file of `size` bytes
  // when it was opened.
  SourceReader(int fd, std::uint64_t size);
  // Reads `bytes` in place; they must outlive the reader.
  explicit SourceReader(std::span<const std::uint8_t> bytes);
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // The size when opened: what a decoder may expect, not a promise.
  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return position_; }

  // The bytes from the current position that are buffered, reading the next
  // buffer's worth when none are; empty at the end of the source.
  Result<std::span<const std::uint8_t>> peek();
  // Moves past the first `n` bytes of what peek gave.
  void consume(std::size_t n);
  // Fills `out` from the current position and moves past what it copied:
  // fewer bytes than asked only at the end of the source.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // Moves to `offset`; reads past the end find the end of the source.
  void seek(std::uint64_t offset);
  // Everything from the current position to the end of the source.
  Result<std::vector<std::uint8_t>> read_rest();

  // The first failed read's error; empty while none failed.
  const std::string& failure() const { return failure_; }

 private:
  // Reads into `into` at the current position, up to its size.
  Result<std::size_t> read_file(std::span<std::uint8_t> into);
  Error fail(std::string message);

  int fd_ = -1;  // -1 for bytes in memory
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // What is buffered: window_ holds the source's bytes from window_offset_ on.
  std::span<const std::uint8_t> window_;
  std::uint64_t window_offset_ = 0;
  // kBufferSize bytes when reading a file, not zeroed: only what read_file
  // wrote into it is ever read.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::string failure_;
};

}  // namespace orveth::codec
