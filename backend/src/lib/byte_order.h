// Fixed-size integer fields of file formats, read from and written to bytes in
// little- or big-endian order. Readers take a pointer to at least as many bytes
// as the field has (the caller checks the bounds) and widen the field to 32
// bits; writers store or append exactly the field's bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace orveth {

constexpr std::uint32_t read_le16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
constexpr std::uint32_t read_le24(const std::uint8_t* p) {
  return read_le16(p) | std::uint32_t{p[2]} << 16;
}
constexpr std::uint32_t read_le32(const std::uint8_t* p) {
  return read_le16(p) | read_le16(p + 2) << 16;
}
constexpr std::uint32_t read_be16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 8 | p[1];
}
constexpr std::uint32_t read_be32(const std::uint8_t* p) {
  return read_be16(p) << 16 | read_be16(p + 2);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void append_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
}
inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace orveth
