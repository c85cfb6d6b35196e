// Decoder glue: PNG bytes or 8-bit RGBA pixels in, a working Image out.
//
// A PNG of any colour type, bit depth and interlace is decoded by libspng to
// RGBA (tRNS applied, no gamma), 8 bits per sample, or 16 when the file has 16.
// CRCs are checked and truncation is an error. The decoded size is limited to
// 512 MiB (kMaxRasterBytes), checked before anything is allocated.
//
// Errors (errors.h): decode_png kNotPng, kCorruptPng and libspng's words,
// kTooLarge, kOutOfMemory; image_from_rgba8 kEmptyImage, kTooLarge,
// kPixelBufferSize.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/result.h"
#include "platform/pngopt/image.h"

namespace orveth::pngopt {

Result<Image> decode_png(std::span<const std::uint8_t> png);

// The pixels become the image's data, moved, not copied.
Result<Image> image_from_rgba8(std::uint32_t width, std::uint32_t height,
                               PixelBuffer rgba);

}  // namespace orveth::pngopt
