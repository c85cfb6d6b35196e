// libFuzzer target: the farbfeld reader never crashes, and what it delivers is
// exactly the file's samples: a 16-byte header, then width x height RGBA
// pixels of four big-endian 16-bit samples each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoded_shape.h"
#include "platform/codec/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orveth::codec::SourceReader reader({data, size});
  const auto decoded = orveth::codec::decode_farbfeld(reader);
  orveth::fuzz::check_decoded(decoded);
  if (!decoded) return 0;
  const orveth::codec::Raster& raster = decoded->raster;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
  };
  if (raster.layout != orveth::codec::PixelLayout::Rgba16 || raster.width != be32(8) ||
      raster.height != be32(12)) {
    std::abort();
  }
  const std::size_t samples = raster.pixels.size() / 2;
  if (size < 16 + samples * 2) std::abort();
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint16_t stored;
    std::memcpy(&stored, raster.pixels.data() + 2 * i, 2);
    if (stored != (data[16 + 2 * i] << 8 | data[17 + 2 * i])) std::abort();
  }
  return 0;
}
