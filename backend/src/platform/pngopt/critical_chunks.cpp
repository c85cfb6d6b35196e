/*
 * Rebuilds a PNG from its critical chunks only, reusing its compressed pixel data unchanged.
 * critical_chunks_only walks the chunk list up to IEND, keeps the last IHDR, PLTE and tRNS seen
 * and joins every IDAT payload in order. The result is accepted only if stream_is_exact inflates
 * the joined stream to exactly the byte count filtered_size derives from the header; append_chunk
 * then writes the new chunks.
 */
#include "platform/pngopt/critical_chunks.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/byte_order.h"
#include "platform/pngopt/png_writer.h"

namespace orveth::pngopt {
namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kIhdrSize = 13;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Bytes of the filtered stream of a non-interlaced image with this header.
std::optional<std::size_t> filtered_size(const std::uint8_t* ihdr) {
  const std::uint64_t width = read_be32(ihdr);
  const std::uint64_t height = read_be32(ihdr + 4);
  const unsigned depth = ihdr[8];
  unsigned channels = 0;
  switch (ihdr[9]) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return std::nullopt;
  }
  // Each row is its packed bits rounded up to bytes, plus one filter-type byte: width 10, RGB,
  // depth 8 gives 30 + 1 = 31 bytes; width 10, grey, depth 1 gives 2 + 1 = 3.
  const std::uint64_t row = (width * channels * depth + 7) / 8 + 1;
  return static_cast<std::size_t>(row * height);
}

bool stream_is_exact(std::span<const std::uint8_t> zlib, std::size_t expected) {
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  std::vector<std::uint8_t> raw(expected);
  std::size_t in_used = 0;
  std::size_t out_size = 0;
  // The output buffer holds exactly `expected` bytes, so a longer stream fails; in_used catches
  // bytes left after the stream's end and out_size a shorter result.
  const auto rc = libdeflate_zlib_decompress_ex(d.get(), zlib.data(), zlib.size(), raw.data(),
                                                raw.size(), &in_used, &out_size);
  return rc == LIBDEFLATE_SUCCESS && in_used == zlib.size() && out_size == expected;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> critical_chunks_only(std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureSize) return std::nullopt;
  std::span<const std::uint8_t> ihdr;
  std::span<const std::uint8_t> plte;
  std::span<const std::uint8_t> trns;
  std::vector<std::uint8_t> zlib;
  std::size_t at = kSignatureSize;
  bool ended = false;
  while (!ended) {
    // Every chunk needs 12 bytes besides its data: length, type and CRC. `at` stays at or below
    // png.size(), so these subtractions cannot wrap.
    if (png.size() - at < 12) return std::nullopt;
    const std::size_t length = read_be32(&png[at]);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::uint8_t* type = &png[at + 4];
    const std::span<const std::uint8_t> data = png.subspan(at + 8, length);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      ihdr = data;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      plte = data;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      trns = data;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      zlib.insert(zlib.end(), data.begin(), data.end());
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    }
    at += length + 12;
  }
  // Byte 12 of IHDR is the interlace method; only 0, non-interlaced, is reused.
  if (ihdr.size() != kIhdrSize || ihdr[12] != 0) return std::nullopt;
  const auto expected = filtered_size(ihdr.data());
  if (!expected || !stream_is_exact(zlib, *expected)) return std::nullopt;

  std::vector<std::uint8_t> out(png.begin(), png.begin() + kSignatureSize);
  append_chunk(out, "IHDR", ihdr);
  // Colour type 3 is indexed. Chunk types not matched above, and PLTE for other colour types, are
  // dropped.
  if (ihdr[9] == 3) append_chunk(out, "PLTE", plte);
  if (!trns.empty()) append_chunk(out, "tRNS", trns);
  append_chunk(out, "IDAT", zlib);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace orveth::pngopt
