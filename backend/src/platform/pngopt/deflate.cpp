#include "platform/pngopt/deflate.h"

#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "lib/byte_order.h"
#include "platform/pngopt/deflate_blocks.h"

namespace orveth::pngopt {
namespace {

// zopfli's own master block size: a block boundary every 1 MiB.
constexpr std::size_t kZopfliPart = std::size_t{1} << 20;
// libdeflate parts: at most this many.
constexpr std::size_t kMaxParts = 4;

struct BitStream {
  std::vector<std::uint8_t> bytes;
  unsigned bit = 0;  // bits used in the last byte, 0 when it is full or absent

  // Appends `bits` bits, least significant first, from `src`.
  void append(const std::vector<std::uint8_t>& src, std::size_t bits) {
    for (std::size_t i = 0; bits > 0; ++i) {
      const unsigned take = static_cast<unsigned>(std::min<std::size_t>(8, bits));
      const unsigned value = src[i] & ((1u << take) - 1);
      if (bit == 0) {
        bytes.push_back(static_cast<std::uint8_t>(value));
      } else {
        bytes.back() |= static_cast<std::uint8_t>(value << bit);
        if (bit + take > 8) bytes.push_back(static_cast<std::uint8_t>(value >> (8 - bit)));
      }
      bit = (bit + take) % 8;
      bits -= take;
    }
  }
};

// libdeflate gives up when its output buffer lacks a few bytes of room past
// the end of the stream (its bit writer stores whole words), so a stream that
// would just fit the limit needs this much more room to come out.
constexpr std::size_t kEndRoom = 32;

// Output room for a stream of at most `limit` bytes whose largest possible
// size is `bound`.
std::size_t room_for(std::size_t limit, std::size_t bound) {
  return limit >= bound - std::min(bound, kEndRoom) ? bound : limit + kEndRoom;
}

void append_zlib_trailer(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  append_be32(out, libdeflate_adler32(1, data.data(), data.size()));
}

// One part of a stream compressed in parts: its raw deflate bytes and where
// its final block's header sits; not `ok` when it would pass the limit.
struct Part {
  std::vector<std::uint8_t> bytes;
  FinalBlock final;
  bool ok = false;
};

Part compress_part(std::span<const std::uint8_t> data, int level, std::size_t limit) {
  Deflater deflater(level);
  const std::size_t size = deflater.deflate_size(data, limit);
  if (size == 0) return {};
  const auto compressed = deflater.last_output(size);
  const auto final = find_final_block(compressed);
  if (!final) return {};
  return {std::vector<std::uint8_t>(compressed.begin(), compressed.end()), *final, true};
}

// Appends `part` to `stream`; every part but the last must let the next one
// follow, so its final-block flag is cleared.
void append_part(BitStream& stream, Part& part, bool last) {
  if (!last) part.bytes[part.final.header_bit / 8] &= ~(1u << part.final.header_bit % 8);
  stream.append(part.bytes, part.final.end_bit);
}

}  // namespace

// A compressor that cannot be allocated is out of memory like any buffer of
// the optimizer's: std::bad_alloc, which fails only the file being processed.
Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
  if (!compressor_) throw std::bad_alloc();
}

Deflater::~Deflater() {
  libdeflate_free_compressor(compressor_);
}

std::optional<std::vector<std::uint8_t>> Deflater::zlib(std::span<const std::uint8_t> data,
                                                        std::size_t limit) {
  const std::size_t room =
      room_for(limit, libdeflate_zlib_compress_bound(compressor_, data.size()));
  std::vector<std::uint8_t> out(room);
  const std::size_t size =
      libdeflate_zlib_compress(compressor_, data.data(), data.size(), out.data(), room);
  if (size == 0 || size > limit) return std::nullopt;
  out.resize(size);
  return out;
}

std::size_t Deflater::deflate_size(std::span<const std::uint8_t> data, std::size_t limit) {
  const std::size_t room =
      room_for(limit, libdeflate_deflate_compress_bound(compressor_, data.size()));
  if (scratch_.size() < room) scratch_.resize(room);
  const std::size_t size =
      libdeflate_deflate_compress(compressor_, data.data(), data.size(), scratch_.data(), room);
  return size > limit ? 0 : size;
}

std::optional<std::vector<std::uint8_t>> zlib_in_parts(std::span<const std::uint8_t> data,
                                                       int level, std::size_t limit,
                                                       StopFlag stop) {
  const std::size_t parts = std::min(kMaxParts, data.size() / kMinPartBytes);
  if (parts < 2) return Deflater(level).zlib(data, limit);

  std::vector<Part> out(parts);
  const std::size_t step = data.size() / parts;
  // Bytes the finished parts surely add to the stream (each part's last byte
  // may be shared with the next one's first): a part does not start once the
  // stream is sure to exceed `limit` anyway.
  std::atomic<std::size_t> sure{2 + 4};
  tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t i) {
    if (stop_requested(stop) || sure.load() > limit) return;
    const std::size_t start = i * step;
    out[i] = compress_part(data.subspan(start, i + 1 == parts ? data.size() - start : step), level,
                           limit);
    if (out[i].ok) sure += out[i].bytes.size() - 1;
  });

  BitStream stream;
  stream.bytes = {0x78, 0xda};
  for (std::size_t i = 0; i < parts; ++i) {
    if (!out[i].ok) return std::nullopt;
    append_part(stream, out[i], i + 1 == parts);
  }
  append_zlib_trailer(stream.bytes, data);
  if (stream.bytes.size() > limit) return std::nullopt;
  return std::move(stream.bytes);
}

std::optional<std::vector<std::uint8_t>> zlib_of_parts(std::size_t parts, const PartMaker& part,
                                                       std::size_t at_once, int level,
                                                       std::size_t limit, StopFlag stop) {
  BitStream stream;
  stream.bytes = {0x78, 0xda};
  std::uint32_t adler = 1;
  for (std::size_t first = 0; first < parts; first += at_once) {
    std::vector<std::vector<std::uint8_t>> data(std::min(at_once, parts - first));
    std::vector<Part> made(data.size());
    tbb::parallel_for(std::size_t{0}, made.size(), [&](std::size_t k) {
      if (stop_requested(stop)) return;
      data[k] = part(first + k);
      made[k] = compress_part(data[k], level, limit);
    });
    for (std::size_t k = 0; k < made.size(); ++k) {
      if (!made[k].ok) return std::nullopt;
      append_part(stream, made[k], first + k + 1 == parts);
      adler = libdeflate_adler32(adler, data[k].data(), data[k].size());
      data[k] = {};
      made[k] = {};
    }
    if (stream.bytes.size() > limit) return std::nullopt;
  }
  append_be32(stream.bytes, adler);
  if (stream.bytes.size() > limit) return std::nullopt;
  return std::move(stream.bytes);
}

std::vector<std::uint8_t> zopfli_zlib(std::span<const std::uint8_t> data, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  // zopfli's block splitting weighs every split point one by one in blocks of
  // under 1024 symbols, each weighing building Huffman trees: a tenth of a
  // second on a 4 KiB stream, where all of optipng -o5 takes a hundredth.
  options.blocksplitting = 0;

  const std::size_t parts = std::max<std::size_t>(1, (data.size() + kZopfliPart - 1) / kZopfliPart);
  struct Part {
    std::vector<std::uint8_t> bytes;
    std::size_t bits = 0;
  };
  std::vector<Part> out(parts);
  tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t i) {
    const std::size_t start = i * kZopfliPart;
    const std::size_t end = std::min(data.size(), start + kZopfliPart);
    unsigned char bp = 0;
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    ZopfliDeflatePart(&options, 2, i + 1 == parts, data.data(), start, end, &bp, &bytes, &size);
    out[i].bytes.assign(bytes, bytes + size);
    out[i].bits = size * 8 - (bp == 0 ? 0 : 8 - bp);
    std::free(bytes);
  });

  BitStream stream;
  stream.bytes = {0x78, 0xda};
  for (const Part& part : out) stream.append(part.bytes, part.bits);
  append_zlib_trailer(stream.bytes, data);
  return std::move(stream.bytes);
}

}  // namespace orveth::pngopt
