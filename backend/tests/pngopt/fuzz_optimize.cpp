// libFuzzer target: optimize() must never crash on any input, and every
// output it accepts must decode (with libspng) to exactly the input's pixels.
#include <libdeflate.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/pngopt/pngopt.h"

namespace {

// Larger images only slow the fuzzer down without reaching new code.
constexpr std::uint64_t kMaxPixels = 1 << 16;

std::optional<std::vector<std::uint8_t>> rgba16_of(std::span<const std::uint8_t> png) {
  spng_ctx* ctx = spng_ctx_new(0);
  std::optional<std::vector<std::uint8_t>> out;
  std::size_t size = 0;
  spng_ihdr ihdr{};
  if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA16, &size) == 0) {
    std::vector<std::uint8_t> pixels(size);
    if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS) == 0) {
      out = std::move(pixels);
    }
  }
  spng_ctx_free(ctx);
  return out;
}

// Mutations rarely keep CRCs right, which would stop nearly every input at
// the first chunk; repair them so the fuzzer reaches decoding and optimizing.
std::vector<std::uint8_t> with_fixed_crcs(std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> out(png.begin(), png.end());
  for (std::size_t at = 8; at + 12 <= out.size();) {
    const std::size_t length = std::size_t{out[at]} << 24 | std::size_t{out[at + 1]} << 16 |
                               std::size_t{out[at + 2]} << 8 | out[at + 3];
    if (length > out.size() - at - 12) break;
    const std::uint32_t crc = libdeflate_crc32(0, &out[at + 4], length + 4);
    for (int i = 0; i < 4; ++i) {
      out[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += length + 12;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input = with_fixed_crcs({data, size});
  const std::span<const std::uint8_t> png(input);
  if (size >= 24) {
    const auto be32 = [&](std::size_t at) {
      return std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
             std::uint64_t{data[at + 2]} << 8 | data[at + 3];
    };
    if (be32(16) * be32(20) > kMaxPixels) return 0;
  }
  const auto expected = rgba16_of(png);
  // Presets up to 4 cover every reduction and filter; zopfli only adds time.
  const int preset = static_cast<int>(size % 5);
  const auto out = orveth::pngopt::optimize(png, preset);
  if (!out) return 0;
  const auto decoded = rgba16_of(*out);
  if (!expected || !decoded || *decoded != *expected) std::abort();
  return 0;
}
