// Test fixtures for the PNG optimizer, made and checked with libpng so that
// no code of the optimizer judges its own output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orveth::pngopt::testing {

// An image as PNG stores it: `samples` holds every sample unpacked (palette
// indices for colour type 3), row-major.
struct Fixture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = 6;  // PNG colour type: 0, 2, 3, 4 or 6
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> palette_alpha;          // tRNS of an indexed image
  std::optional<std::array<std::uint16_t, 3>> key;  // tRNS of grey (first value) or RGB
  bool with_text_chunk = false;                     // adds a tEXt chunk
};

int channels_of(int color_type);

// Fills `samples` with a deterministic pattern; `levels` distinct values per
// sample at most (0 means the full range of the bit depth).
Fixture patterned(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                  std::uint32_t levels = 0);

std::vector<std::uint8_t> encode_with_libpng(const Fixture& fixture);

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = -1;
  int bit_depth = 0;
  bool interlaced = false;
  std::vector<std::uint16_t> rgba16;  // every pixel as 16-bit RGBA
  int warnings = 0;
};

// Decodes with libpng; nothing when libpng reports an error.
std::optional<Decoded> decode_with_libpng(std::span<const std::uint8_t> png);

// The chunk types of a PNG, in order ("IHDR", "IDAT", ...).
std::vector<std::string> chunk_types(std::span<const std::uint8_t> png);

// Runs `pngcheck -q` on the bytes; true when it accepts them.
bool pngcheck_accepts(std::span<const std::uint8_t> png, const std::string& name);

}  // namespace orveth::pngopt::testing
