/*
 * Validates UTF-8 and turns arbitrary bytes into UTF-8, either lossily or reversibly. Each pass
 * walks the input with sequence_length, which takes a whole valid sequence or reports how many
 * bytes the invalid subpart covers, so each step advances by at least one byte.
 */
#include "lib/utf8.h"

#include <cstdint>

namespace orveth {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at bytes[i], or the length of the
// maximal invalid subpart (at least 1) negated.
int sequence_length(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = at(i);
  if (lead < 0x80) return 1;
  int need;
  // Only the first continuation byte is narrowed: E0 needs A0 or more and F0 needs 90 or more,
  // which refuses overlong forms; ED stops at 9F, which refuses surrogates; F4 stops at 8F, which
  // keeps code points within U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes 80–BF, the overlong leads C0 and C1, and F5–FF are invalid on their
    // own.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end counts as one invalid subpart of the bytes so far: "\xE2\x82"
    // at the end returns -2 and gets one replacement.
    if (i + k >= bytes.size()) return -k;
    const std::uint8_t c = at(i + k);
    const bool ok = (k == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return -k;
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string utf8_escaped(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
      continue;
    }
    // Each byte of the invalid subpart is escaped on its own, so "\xE2\x82" becomes two escapes of
    // three characters each.
    for (int k = 0; k < -n; ++k, ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[i]);
      out += '\0';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string utf8_unescaped(std::string_view text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only lower-case digits are accepted, so an escape written in upper case stays as literal
    // text.
    if (text[i] == '\0' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace orveth
