/*
 * Builds the codec layer's user-facing error texts by substituting values for each {} through
 * fill. Only the unrecognized-extension text passes its input through quoted, which makes
 * arbitrary bytes printable as one double-quoted token. Paths and causes are inserted as given.
 * The size texts print the limits from decode.h's constants.
 */
#include "platform/codec/codec_messages.h"

#include <array>

#include "lib/fill.h"
#include "lib/utf8.h"
#include "platform/codec/decode.h"

namespace orveth::codec {

namespace {

// The text in double quotes with its quotes, backslashes and control
// characters escaped, and each byte of an invalid UTF-8 sequence as \xHH.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Copy a valid sequence whole; escape the bytes of an invalid one.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      const std::string_view sequence = text.substr(i, length);
      // A sequence cut short by the end, or failing is_valid_utf8, has only its lead byte escaped;
      // the bytes after it are judged again on their own.
      if (length > 1 && sequence.size() == length && is_valid_utf8(sequence)) {
        out.append(sequence);
        i += length;
      } else {
        out.append("\\x").push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      // NUL gets the short form \0 rather than the generic control escape.
      case '\0':
        out.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u{");
          if (c >= 0x10) out.push_back(kLowerHex[c >> 4]);
          out.push_back(kLowerHex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string unsupported_format_message(std::string_view format_name) {
  return fill("The image format {} is not supported", {format_name});
}

std::string unknown_extension_message(std::string_view extension) {
  return fill("The file extension `.{}` was not recognized as an image format",
              {quoted(extension)});
}

std::string source_size_message(std::uint64_t size) {
  return "The file is larger than the source limit: " + std::to_string(size) +
         " bytes of at most " + std::to_string(kMaxSourceBytes);
}

std::string memory_budget_message(std::uint64_t bytes) {
  // Starting from kRasterLimitMessage makes this text open like the plain raster-limit text.
  std::string message(kRasterLimitMessage);
  message += ": " + std::to_string(bytes) + " bytes at once of at most " +
             std::to_string(kMaxRasterBytes);
  return message;
}

std::string damaged_message(std::string_view format_name, std::string_view detail) {
  return fill("Format error decoding {}: {}", {format_name, detail});
}

std::string webp_step_message(std::string_view step, int error_code) {
  // Code 0 is libwebp's "ok", so it names no reason for the failure.
  if (error_code == 0) return fill("WebP encoding failed: {}: no error code", {step});
  // Names of libwebp's WebPEncodingError values, in enum order.
  static constexpr std::array<std::string_view, 11> kNames = {
      "ok",
      "out of memory",
      "bitstream out of memory",
      "null parameter",
      "invalid configuration",
      "bad dimension",
      "partition0 overflow",
      "partition overflow",
      "bad write",
      "file too big",
      "user abort",
  };
  // Negative codes and codes past the table read "unknown": 12 gives "error code 12 (unknown)".
  const std::string_view name =
      error_code >= 0 && static_cast<std::size_t>(error_code) < kNames.size() ? kNames[error_code]
                                                                              : "unknown";
  return fill("WebP encoding failed: {}: error code {} ({})",
              {step, std::to_string(error_code), name});
}

std::string probe_open_message(std::string_view path, std::string_view cause) {
  return fill("Cannot open {}: {}", {path, cause});
}

std::string probe_guess_message(std::string_view path, std::string_view cause) {
  return fill("Cannot guess format for {}: {}", {path, cause});
}

std::string probe_dimensions_message(std::string_view path, std::string_view cause) {
  return fill("Cannot read dimensions of {}: {}", {path, cause});
}

}  // namespace orveth::codec
