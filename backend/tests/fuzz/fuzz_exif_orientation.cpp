// libFuzzer target: reading the EXIF orientation never crashes and always
// yields one of the eight orientations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/codec/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = static_cast<int>(orveth::codec::orientation_from_exif({data, size}));
  if (value < 1 || value > 8) std::abort();
  return 0;
}
