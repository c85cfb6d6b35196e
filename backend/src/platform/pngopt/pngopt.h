// Lossless PNG optimizer.
//
// Takes a PNG (any valid colour type, bit depth and interlace) or 8-bit RGBA
// pixels and returns the smallest PNG it finds whose decoded pixels equal the
// input's exactly. Output chunks: IHDR, PLTE, tRNS, IDAT, IEND, nothing else.
// Presets 0..6 trade time for size; the table of what each tries is in
// presets.cpp. Invalid input yields an error description (errors.h: kBadPreset
// and decode.h's errors); it never crashes. A set `stop` flag ends the trials
// early with kStopped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/pixel_buffer.h"
#include "lib/raster_limit.h"
#include "lib/result.h"
#include "lib/stop_flag.h"

namespace orveth::pngopt {

inline constexpr int kMinPreset = 0;
inline constexpr int kMaxPreset = 6;

Result<std::vector<std::uint8_t>> optimize(std::span<const std::uint8_t> png, int preset,
                                           StopFlag stop = nullptr);

// Same, starting from tightly packed 8-bit RGBA pixels (saves encoding a PNG
// only to decode it again), which become the optimizer's working image without
// a copy. Zero width or height fails.
//
// `allowance` is what the optimizer may hold at once, the working image
// included (the PNG it returns comes on top); optimize() has the decoding
// limit. Ordinary images come nowhere near it. A huge one is reduced in
// place, and where a copy or a trial would not fit beside it the optimizer
// tries less (fewer candidates) rather than hold more.
Result<std::vector<std::uint8_t>> optimize_rgba8(std::uint32_t width, std::uint32_t height,
                                                 PixelBuffer rgba, int preset,
                                                 StopFlag stop = nullptr,
                                                 std::uint64_t allowance = kMaxRasterBytes);

// `optimized`, or the critical chunks of `source` (its image data as stored,
// without ancillary chunks) when they are smaller: what optimize() does for
// its own input, for a caller that optimized `source`'s exact pixels from
// memory. `source` that is interlaced or not laid out as expected is not
// used (critical_chunks.h).
std::vector<std::uint8_t> no_larger_than_source(std::vector<std::uint8_t> optimized,
                                                std::span<const std::uint8_t> source);

}  // namespace orveth::pngopt
