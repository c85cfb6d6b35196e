/*
 * Entry points: check the preset, obtain a working Image by decoding a PNG or wrapping RGBA
 * pixels, build reduced candidates, let the evaluator pick the smallest encoding and write it as a
 * PNG. optimize() also falls back to the source's own critical chunks when they are smaller. A bad
 * preset, a decode failure, a stop or exhausted memory comes back as a Result error, not an
 * exception.
 */
#include "platform/pngopt/pngopt.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/pngopt/critical_chunks.h"
#include "platform/pngopt/decode.h"
#include "platform/pngopt/errors.h"
#include "platform/pngopt/evaluator.h"
#include "platform/pngopt/png_writer.h"
#include "platform/pngopt/reduction_order.h"

namespace orveth::pngopt {
namespace {

bool valid_preset(int preset) {
  return preset >= kMinPreset && preset <= kMaxPreset;
}

// The trials allocate as they go (rasters, compressors, streams); running out
// of memory is this image's error, like a decoder context that cannot be had.
Result<std::vector<std::uint8_t>> encode_smallest(Image image, int preset, StopFlag stop,
                                                  std::uint64_t allowance) {
  try {
    std::vector<Candidate> candidates =
        reduced_candidates(std::move(image), preset_for(preset), allowance);
    // No encoding is reported as kStopped.
    const std::optional<Encoding> best = best_encoding(candidates, preset, stop, allowance);
    if (!best) return make_error(std::string(kStopped));
    // The winning candidate's image supplies the header and palette that its zlib stream was
    // produced for.
    return write_png(candidates[best->candidate].image, best->zlib);
  } catch (const std::bad_alloc&) {
    return make_error(std::string(kOutOfMemory));
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> optimize(std::span<const std::uint8_t> png, int preset,
                                           StopFlag stop) {
  if (!valid_preset(preset)) return make_error(std::string(kBadPreset));
  auto image = decode_png(png);
  if (!image) return make_error(std::move(image).error());
  // A decoded image gets the default raster limit as its allowance.
  auto out = encode_smallest(std::move(*image), preset, stop, kMaxRasterBytes);
  if (!out) return out;
  return no_larger_than_source(std::move(out).value(), png);
}

std::vector<std::uint8_t> no_larger_than_source(std::vector<std::uint8_t> optimized,
                                                std::span<const std::uint8_t> source) {
  // Strict <: on a tie the optimized output is kept. An unusable source yields nothing and is
  // ignored.
  if (auto own = critical_chunks_only(source); own && own->size() < optimized.size()) return *own;
  return optimized;
}

Result<std::vector<std::uint8_t>> optimize_rgba8(std::uint32_t width, std::uint32_t height,
                                                 PixelBuffer rgba, int preset, StopFlag stop,
                                                 std::uint64_t allowance) {
  if (!valid_preset(preset)) return make_error(std::string(kBadPreset));
  auto image = image_from_rgba8(width, height, std::move(rgba));
  if (!image) return make_error(std::move(image).error());
  return encode_smallest(std::move(*image), preset, stop, allowance);
}

}  // namespace orveth::pngopt
