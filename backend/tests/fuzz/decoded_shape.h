// Shared check of the raster-reader targets: a decoded raster is consistent
// with its own size and within the decoding limit.
#pragma once

#include <cstdlib>

#include "platform/codec/decode.h"

namespace orveth::fuzz {

inline void check_decoded(const Result<codec::DecodedImage>& decoded) {
  if (!decoded) return;
  const codec::Raster& raster = decoded->raster;
  if (raster.pixels.size() != raster.stride() * raster.height) std::abort();
  if (raster.pixels.size() > kMaxRasterBytes) std::abort();
}

}  // namespace orveth::fuzz
