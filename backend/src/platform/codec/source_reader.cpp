/*
 * Serves a decoder's reads from an image source, either a file read with pread into one reusable
 * buffer or a span already in memory. peek exposes the buffered window at the current position and
 * refills it from the file only when the position falls outside it. read copies through that
 * window but sends large unbuffered reads straight to the caller, and read_rest drains peek until
 * it is empty. seek only moves the position, so seeking back into the window reuses it.
 */
#include "platform/codec/source_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decode.h"
#include "lib/os_error.h"

namespace orveth::codec {

// The window starts empty at offset 0, so the first peek reads from the file.
SourceReader::SourceReader(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(new std::uint8_t[kBufferSize]) {}

// The whole span is the window from offset 0; with fd_ at -1, any position past it reads as the
// end.
SourceReader::SourceReader(std::span<const std::uint8_t> bytes)
    : size_(bytes.size()), window_(bytes) {}

Result<std::span<const std::uint8_t>> SourceReader::peek() {
  if (!failure_.empty()) return make_error(failure_);
  if (position_ >= window_offset_ && position_ - window_offset_ < window_.size()) {
    return window_.subspan(static_cast<std::size_t>(position_ - window_offset_));
  }
  if (fd_ < 0) return std::span<const std::uint8_t>();
  Result<std::size_t> n = read_file({buffer_.get(), kBufferSize});
  if (!n) return make_error(std::move(n).error());
  // A short read leaves a shorter window, and a zero-byte read leaves it empty, which callers take
  // as the end.
  window_ = std::span<const std::uint8_t>(buffer_.get(), *n);
  window_offset_ = position_;
  return window_;
}

void SourceReader::consume(std::size_t n) {
  position_ += n;
}

Result<std::size_t> SourceReader::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::span<std::uint8_t> rest = out.subspan(done);
    // What the buffer cannot hold goes straight to its destination.
    const bool buffered =
        position_ >= window_offset_ && position_ - window_offset_ < window_.size();
    if (!buffered && fd_ >= 0 && rest.size() >= kBufferSize) {
      if (!failure_.empty()) return make_error(failure_);
      Result<std::size_t> n = read_file(rest);
      if (!n) return make_error(std::move(n).error());
      if (*n == 0) break;
      // The window stays as it was and still matches its offset, since pread does not move the
      // file offset.
      position_ += *n;
      done += *n;
      continue;
    }
    Result<std::span<const std::uint8_t>> bytes = peek();
    if (!bytes) return make_error(std::move(bytes).error());
    if (bytes->empty()) break;
    const std::size_t n = std::min(bytes->size(), rest.size());
    std::memcpy(rest.data(), bytes->data(), n);
    position_ += n;
    done += n;
  }
  return done;
}

void SourceReader::seek(std::uint64_t offset) {
  position_ = offset;
}

Result<std::vector<std::uint8_t>> SourceReader::read_rest() {
  std::vector<std::uint8_t> bytes;
  if (size_ > position_) {
    // size_ is only a hint, so the reservation is capped at kMaxSourceBytes and the loop stops at
    // the real end.
    bytes.reserve(static_cast<std::size_t>(std::min(size_ - position_, kMaxSourceBytes)));
  }
  for (;;) {
    Result<std::span<const std::uint8_t>> chunk = peek();
    if (!chunk) return make_error(std::move(chunk).error());
    if (chunk->empty()) return bytes;
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
    consume(chunk->size());
  }
}

Result<std::size_t> SourceReader::read_file(std::span<std::uint8_t> into) {
  // No file holds bytes that far out; a decoder following a damaged offset
  // finds the end.
  if (position_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(position_));
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    const std::uint64_t end = position_ + static_cast<std::uint64_t>(n);
    // With the limit at 1073741824, a read at 1073741800 that returns 64 bytes ends at 1073741864
    // and fails, while a zero-byte read there is just the end.
    if (n > 0 && end > kMaxSourceBytes) return fail(source_size_message(end));
    return static_cast<std::size_t>(n);
  }
}

Error SourceReader::fail(std::string message) {
  // Stored so that peek and read's direct path return this message from now on.
  failure_ = std::move(message);
  return make_error(failure_);
}

}  // namespace orveth::codec
