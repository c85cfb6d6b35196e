// Every error description the optimizer returns. Callers add their own prefix.
#pragma once

#include <string_view>

namespace orveth::pngopt {

inline constexpr std::string_view kNotPng = "not a PNG file (bad signature)";
// Followed by the decoder's own words, e.g. "invalid CRC".
inline constexpr std::string_view kCorruptPng = "corrupt PNG: ";
// Memory ran out: libspng's decoder context, or the trials' buffers and compressors.
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kTooLarge = "image too large: decoded pixels exceed 512 MiB";
inline constexpr std::string_view kBadPreset = "preset must be between 0 and 6";
inline constexpr std::string_view kEmptyImage = "image width and height must be at least 1";
inline constexpr std::string_view kPixelBufferSize = "pixel buffer size is not width x height x 4";
// The caller's stop flag was set before the trials ended.
inline constexpr std::string_view kStopped = "stopped";

}  // namespace orveth::pngopt
