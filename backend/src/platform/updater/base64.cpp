/*
 * Decodes strict base64 into bytes. Each complete quad before the last goes straight to three
 * bytes. The last quad, or a shorter leftover, goes through a second loop that checks where
 * padding stands, that at least two symbols remain and that the last symbol's unused bits are
 * zero. Errors name the offending byte and its offset through fill.
 */
#include "platform/updater/base64.h"
#include "lib/fill.h"
#include "platform/updater/updater_messages.h"

#include <array>
#include <cstdint>

namespace orveth::updater {
namespace {

constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

// Maps each alphabet byte to its index 0–63 and every other byte to kInvalid, built at compile
// time.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::uint8_t value_of(char c) {
  return kTable[static_cast<unsigned char>(c)];
}

Error invalid_symbol(std::size_t offset, char c) {
  return make_error(fill(kInvalidSymbol, {std::to_string(static_cast<unsigned char>(c)),
                                          std::to_string(offset)}));
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  const std::size_t rem = text.size() % 4;
  // A lone trailing byte that is no symbol at all (a line feed, say) is named as such.
  if (rem == 1 && text.back() != kPad && value_of(text.back()) == kInvalid) {
    return invalid_symbol(text.size() - 1, text.back());
  }

  // Every complete quad but the last holds four symbols; the rest may carry padding.
  std::size_t body = text.size() - rem;
  // With a length divisible by four the last quad may hold padding, so it moves to the tail loop.
  // With 2 or 3 leftover symbols the tail is just those, and the padding check below refuses them.
  if (rem == 0 && body >= 4) body -= 4;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t v = value_of(text[i + k]);
      if (v == kInvalid) return invalid_symbol(i + k, text[i + k]);
      quad = (quad << 6) | v;
    }
    out.push_back(static_cast<char>(quad >> 16));
    out.push_back(static_cast<char>(quad >> 8));
    out.push_back(static_cast<char>(quad));
  }

  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last_symbol = 0;
  std::uint32_t bits = 0;
  for (std::size_t i = body; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kPad) {
      // Padding may only follow two or three symbols of the last quad.
      if (i - body < 2) return invalid_symbol(i, c);
      if (pads == 0) first_pad = i;
      ++pads;
      continue;
    }
    if (pads > 0) return invalid_symbol(first_pad, kPad);
    const std::uint8_t v = value_of(c);
    if (v == kInvalid) return invalid_symbol(i, c);
    last_symbol = c;
    bits |= static_cast<std::uint32_t>(v) << (26 - 6 * symbols);
    ++symbols;
  }
  // Empty input passes every check, with tail_bytes 0, and decodes to an empty string.
  if (!text.empty() && symbols < 2) {
    return make_error(fill(kInvalidLength, {std::to_string(body + symbols)}));
  }
  if ((symbols + pads) % 4 != 0) return make_error(std::string(kInvalidPadding));

  // Symbols are stacked from bit 26 down. For three symbols and one pad, bits 14–31 are filled,
  // tail_bytes is 3*6/8 = 2 and unused masks bits 0–15, so bits 14 and 15 must be zero.
  const std::size_t tail_bytes = symbols * 6 / 8;
  const std::uint32_t unused = tail_bytes == 0 ? ~0u : (~0u >> (tail_bytes * 8));
  if ((bits & unused) != 0) {
    return make_error(fill(kInvalidLastSymbol,
                           {std::to_string(static_cast<unsigned char>(last_symbol)),
                            std::to_string(body + symbols - 1)}));
  }
  for (std::size_t k = 0; k < tail_bytes; ++k)
    out.push_back(static_cast<char>(bits >> (24 - 8 * k)));
  return out;
}

}  // namespace orveth::updater
