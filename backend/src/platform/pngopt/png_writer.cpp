#include "platform/pngopt/png_writer.h"

#include <libdeflate.h>

#include <algorithm>

#include "lib/byte_order.h"

namespace orveth::pngopt {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The largest chunk length PNG allows.
constexpr std::size_t kMaxChunk = 0x7fffffff;
// Length, type and CRC around each chunk's data.
constexpr std::size_t kChunkFraming = 12;

// Signature, IHDR, and PLTE and tRNS when the image has them: everything
// before IDAT.
std::vector<std::uint8_t> head_chunks(const Image& image) {
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> ihdr;
  append_be32(ihdr, image.width);
  append_be32(ihdr, image.height);
  ihdr.push_back(image.depth);
  ihdr.push_back(static_cast<std::uint8_t>(image.color));
  ihdr.insert(ihdr.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
  append_chunk(out, "IHDR", ihdr);

  if (image.color == ColorType::Indexed) {
    std::vector<std::uint8_t> plte;
    std::vector<std::uint8_t> trns;
    for (const Rgba& c : image.palette) {
      plte.insert(plte.end(), c.begin(), c.begin() + 3);
      trns.push_back(c[3]);
    }
    // Opaque entries are sorted last, so tRNS ends at the last non-opaque one.
    while (!trns.empty() && trns.back() == 0xff) trns.pop_back();
    append_chunk(out, "PLTE", plte);
    if (!trns.empty()) append_chunk(out, "tRNS", trns);
  } else if (image.key) {
    std::vector<std::uint8_t> trns;
    const int samples = image.color == ColorType::Rgb ? 3 : 1;
    for (int i = 0; i < samples; ++i) append_be16(trns, (*image.key)[i]);
    append_chunk(out, "tRNS", trns);
  }
  return out;
}

}  // namespace

void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                  std::span<const std::uint8_t> data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  append_be32(out, libdeflate_crc32(0, &out[start], out.size() - start));
}

std::vector<std::uint8_t> write_png(const Image& image, std::span<const std::uint8_t> zlib) {
  std::vector<std::uint8_t> out = head_chunks(image);
  out.reserve(out.size() + zlib.size() + 1024);
  for (std::size_t at = 0; at < zlib.size(); at += kMaxChunk) {
    append_chunk(out, "IDAT", zlib.subspan(at, std::min(kMaxChunk, zlib.size() - at)));
  }
  append_chunk(out, "IEND", {});
  return out;
}

std::size_t png_size(const Image& image, std::size_t zlib_size) {
  const std::size_t idat_chunks = (zlib_size + kMaxChunk - 1) / kMaxChunk;
  return head_chunks(image).size() + zlib_size + kChunkFraming * (idat_chunks + 1);
}

}  // namespace orveth::pngopt
