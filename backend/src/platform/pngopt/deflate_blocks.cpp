/*
 * Locates the final block of a raw deflate stream without inflating it. find_final_block reads
 * block headers one after another, and stored blocks are skipped by their length. Huffman blocks
 * get their code tables built, fixed or read by read_dynamic_tables, and skip_codes steps over
 * every symbol up to end-of-block. The result is the bit position of the final block's header and
 * of the bit just past its end, counting least significant bit first.
 */
#include "platform/pngopt/deflate_blocks.h"

#include <array>

namespace orveth::pngopt {
namespace {

constexpr int kMaxBits = 15;

// Reads bits least significant first, as deflate packs them; reading past the end yields zeros and
// clears ok(), which callers check after a run of reads.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return bit_; }

  unsigned bits(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) value |= bit() << i;
    return value;
  }
  unsigned bit() {
    if (bit_ >= bytes_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const unsigned b = bytes_[bit_ / 8] >> (bit_ % 8) & 1;
    ++bit_;
    return b;
  }
  // Rounds up to the next byte boundary; a position already on one is kept.
  void skip_to_byte() { bit_ = (bit_ + 7) / 8 * 8; }
  void skip_bytes(std::size_t n) {
    bit_ += n * 8;
    if (bit_ > bytes_.size() * 8) ok_ = false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t bit_ = 0;
  bool ok_ = true;
};

// A canonical Huffman code: how many codes of each length, and the symbols in
// code order.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 320> symbol{};

  bool build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    // Length 0, an unused symbol, is counted in count[0], which the checks below ignore.
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      // `left` is the number of codes still free at this length. Going negative means the lengths
      // are over-subscribed, e.g. three symbols of length 1 give 2 − 3 = −1. Incomplete codes
      // pass.
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    // offset[len] is where symbols of that length start in `symbol`, so symbols end up sorted by
    // length, then by symbol number.
    for (int len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    return true;
  }

  // The next symbol, read bit by bit; -1 when no code matches.
  int decode(BitReader& in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(in.bit());
      const int n = count[len];
      // Canonical codes of one length are consecutive from `first`. E.g. lengths 1, 2, 2 for
      // symbols A, B, C: bit 0 gives A. Bits 1 then 1 give code 3, and 3 − 2 = 1 < 2, so the
      // result is symbol[1 + 1] = C.
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Skips the symbols of one Huffman-coded block up to its end-of-block code.
bool skip_codes(BitReader& in, const Huffman& lit, const Huffman& dist) {
  while (in.ok()) {
    const int s = lit.decode(in);
    // Literal/length symbols 286 and 287 are invalid.
    if (s < 0 || s > 285) return false;
    if (s == 256) return true;
    if (s > 256) {
      // Extra bits are read only to move past them; their values are not needed.
      in.bits(kLengthExtra[s - 257]);
      const int d = dist.decode(in);
      // Distance codes 30 and 31 are invalid.
      if (d < 0 || d >= 30) return false;
      in.bits(kDistanceExtra[d]);
    }
  }
  return false;
}

bool read_dynamic_tables(BitReader& in, Huffman& lit, Huffman& dist) {
  // The order in which deflate stores the code-length code lengths.
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlen = static_cast<int>(in.bits(5)) + 257;
  const int ndist = static_cast<int>(in.bits(5)) + 1;
  const int ncode = static_cast<int>(in.bits(4)) + 4;
  if (nlen > 286 || ndist > 30) return false;
  std::array<std::uint8_t, 320> lengths{};
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  Huffman code_lengths;
  if (!code_lengths.build(lengths.data(), 19)) return false;
  lengths.fill(0);
  for (int i = 0; i < nlen + ndist;) {
    const int s = code_lengths.decode(in);
    if (s < 0 || !in.ok()) return false;
    if (s < 16) {
      lengths[i++] = static_cast<std::uint8_t>(s);
      continue;
    }
    std::uint8_t value = 0;
    int repeat = 0;
    if (s == 16) {
      // Code 16 repeats the previous length, so it cannot come first.
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.bits(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(in.bits(3));
    } else {
      repeat = 11 + static_cast<int>(in.bits(7));
    }
    // A repeat may run from literal lengths on into distance lengths, but not past the end of
    // both.
    if (i + repeat > nlen + ndist) return false;
    while (repeat--) lengths[i++] = value;
  }
  // Literal/length and distance lengths were read as one run and are split at nlen.
  return lit.build(lengths.data(), nlen) && dist.build(lengths.data() + nlen, ndist);
}

}  // namespace

std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> deflate) {
  BitReader in(deflate);
  Huffman lit, dist;
  while (in.ok()) {
    const std::size_t header = in.position();
    const bool final = in.bit() != 0;
    const unsigned type = in.bits(2);
    if (type == 0) {
      in.skip_to_byte();
      const unsigned len = in.bits(16);
      in.bits(16);  // one's complement of len
      in.skip_bytes(len);
    } else if (type == 1) {
      std::array<std::uint8_t, 320> lengths{};
      // Deflate's fixed code: 8, 9, 7 and 8 bits for symbols 0–143, 144–255, 256–279 and 280–287,
      // and 5 bits for every distance code.
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
      if (!lit.build(lengths.data(), 288) || !dist.build(lengths.data() + 288, 30) ||
          !skip_codes(in, lit, dist)) {
        return std::nullopt;
      }
    } else if (type == 2) {
      if (!read_dynamic_tables(in, lit, dist) || !skip_codes(in, lit, dist)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!in.ok()) return std::nullopt;
    // end_bit is the position right after the final block's end-of-block code or stored bytes.
    if (final) return FinalBlock{header, in.position()};
  }
  // Reached only when the bytes run out before a final block appears.
  return std::nullopt;
}

}  // namespace orveth::pngopt
