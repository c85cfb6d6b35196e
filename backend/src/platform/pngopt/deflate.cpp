#include "platform/pngopt/deflate.h"

#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>

#include "lib/fatal.h"

namespace orveth::pngopt {
namespace {

// zopfli's own master block size: a block boundary every 1 MiB.
constexpr std::size_t kZopfliPart = std::size_t{1} << 20;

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

}  // namespace

Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
  if (!compressor_) fatal("pngopt: cannot allocate a deflate compressor");
}

Deflater::~Deflater() {
  libdeflate_free_compressor(compressor_);
}

std::optional<std::vector<std::uint8_t>> Deflater::zlib(std::span<const std::uint8_t> data,
                                                        std::size_t limit) {
  const std::size_t room =
      std::min(limit, libdeflate_zlib_compress_bound(compressor_, data.size()));
  std::vector<std::uint8_t> out(room);
  const std::size_t size =
      libdeflate_zlib_compress(compressor_, data.data(), data.size(), out.data(), room);
  if (size == 0) return std::nullopt;
  out.resize(size);
  return out;
}

std::size_t Deflater::deflate_size(std::span<const std::uint8_t> data, std::size_t limit) {
  const std::size_t room =
      std::min(limit, libdeflate_deflate_compress_bound(compressor_, data.size()));
  if (scratch_.size() < room) scratch_.resize(room);
  return libdeflate_deflate_compress(compressor_, data.data(), data.size(), scratch_.data(), room);
}

std::vector<std::uint8_t> zopfli_zlib(std::span<const std::uint8_t> data, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;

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
  const std::uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    stream.bytes.push_back(static_cast<std::uint8_t>(adler >> shift));
  }
  return std::move(stream.bytes);
}

}  // namespace orveth::pngopt
