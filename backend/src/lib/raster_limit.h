// The most bytes a decoded image may take in memory: 512 MiB. Decoders and
// the PNG optimizer check the size an image header announces against it
// before they allocate any pixel memory, and the pipeline holds all the pixel
// buffers of one file within it (commands/pipeline.h).
#pragma once

#include <cstdint>

namespace orveth {

inline constexpr std::uint64_t kMaxRasterBytes = 512ull * 1024 * 1024;

}  // namespace orveth
