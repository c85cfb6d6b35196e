// The input's own encoding kept as it is, minus everything optional: IHDR,
// PLTE (indexed images only), tRNS, its IDAT data merged into one chunk, and
// IEND. The optimizer returns this when nothing it builds is smaller, so its
// output is never larger than the input's pixel data as stored.
//
// Nothing is returned for interlaced input (the output is never interlaced) or
// when the chunk layout or the zlib stream is not exactly as expected: a
// stream that inflates to anything but the image's exact filtered size, or
// carries bytes after its end, is not reused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orveth::pngopt {

std::optional<std::vector<std::uint8_t>> critical_chunks_only(std::span<const std::uint8_t> png);

}  // namespace orveth::pngopt
