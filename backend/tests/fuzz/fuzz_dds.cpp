// libFuzzer target: the DDS reader never crashes, and a raster it delivers
// matches its announced size within the decoding limit.
#include <cstddef>
#include <cstdint>

#include "decoded_shape.h"
#include "platform/codec/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orveth::fuzz::check_decoded(orveth::codec::decode_dds({data, size}));
  return 0;
}
