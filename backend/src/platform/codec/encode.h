// Encoders. Each takes a raster already in the layout it needs and returns the
// whole file in memory, or the encoder's description of the failure.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/result.h"
#include "lib/stop_flag.h"
#include "platform/codec/raster.h"
#include "platform/codec/ycbcr_planes.h"

namespace orveth::codec {

using Bytes = std::vector<std::uint8_t>;

// Baseline sequential JPEG: JFIF APP0, Y/Cb/Cr ids 1/2/3 all sampled 1x1,
// Annex K tables scaled by the IJG quality rule (quality clamped to 1..100),
// standard Huffman tables, no other marker. A raster in any layout but 8-bit
// RGB is converted one row at a time as to_rgb8 converts it (alpha flattened
// onto white), never as a whole copy. Width and height must be 1..65535:
// "The Image's dimensions are either too small or too large".
// A set `stop` ends the encoding at the next row with kStoppedMessage.
Result<Bytes> encode_jpeg(const Raster& pixels, int quality, StopFlag stop = nullptr);

// The same JPEG from YCbCr planes all at one size (the 4:4:4 that
// encode_jpeg writes), taken as they are: no colour conversion.
Result<Bytes> encode_jpeg_planes(const YcbcrPlanes& planes, int quality, StopFlag stop = nullptr);

// Non-interlaced 8-bit RGBA PNG (colour type 6) from 8-bit RGBA, with no
// ancillary chunks. Zero width or height fails.
Result<Bytes> encode_png(const Raster& rgba8);

// Lossy WebP through libwebp: default preset at 75, then the given quality,
// lossless 0, alpha_compression 1. A raster in any layout is taken as
// to_rgba8 converts it, a band of rows at a time, never as a whole copy; the
// bytes are those of the whole image converted first. Failures name the
// libwebp step and its error code. A set `stop` ends the encoding at libwebp's next
// progress report (a row of macroblocks) with kStoppedMessage. With
// `spare_cores`, libwebp runs its analysis and the alpha plane on threads of
// its own (the same bytes, sooner when cores are idle).
Result<Bytes> encode_webp(const Raster& pixels, float quality, StopFlag stop = nullptr,
                          bool spare_cores = false);

// The same WebP from YCbCr planes with chroma at half the luma size rounded
// up (4:2:0): full-range (JPEG's) samples are mapped in place onto the limited
// range libwebp encodes (luma 16..235, chroma 16..240), and the planes become
// its picture's, with no copy; no other conversion. Failures as encode_webp's.
Result<Bytes> encode_webp_planes(YcbcrPlanes planes, float quality, StopFlag stop = nullptr,
                                 bool spare_cores = false);

// AVIF (8-bit, 4:2:0 below quality 90 and 4:4:4 from 90, tagged sRGB) from
// 8-bit RGBA through libavif; an alpha plane only when some pixel is not
// opaque. Quality 0..100 (clamped) maps onto one AV1 quantizer chosen so that
// a number looks about as it does in WebP (avif_quantizer). `threads`: how
// many the encoder may use for this one picture (at least 1). Failures:
// "AVIF encoding failed: {step}: {libavif's text}".
Result<Bytes> encode_avif(const Raster& rgba8, int quality, int threads);

// The AV1 quantizer (0 best, 63 worst) encode_avif uses for `quality`.
int avif_quantizer(int quality);

// The failure encode_jpeg or encode_webp gives for a raster of width x height
// when a side is larger than the encoder takes (65535 for JPEG, 16383 for
// WebP), so that such a size can be refused before its pixels are made;
// success otherwise (empty sizes are left to the encoders).
Status jpeg_size_limit(std::uint32_t width, std::uint32_t height);
Status webp_size_limit(std::uint32_t width, std::uint32_t height);

// The memory an encoder holds besides its input pixels and its output, for a
// picture of width x height: an upper bound, so that callers can keep a file's
// buffers within a budget before encoding. WebP: its YUV planes, and with
// `alpha` the alpha plane and its lossless coder. JPEG: its rows.
std::uint64_t webp_encoder_bytes(std::uint32_t width, std::uint32_t height, bool alpha);
std::uint64_t jpeg_encoder_bytes(std::uint32_t width);

}  // namespace orveth::codec
