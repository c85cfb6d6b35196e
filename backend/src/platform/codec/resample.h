// Lanczos3 resampling: kernel sin(pi x)/(pi x) * sin(pi x/3)/(pi x/3) for
// |x| < 3, support widened by the reduction factor when shrinking, weights
// normalised per output sample, separable.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/stop_flag.h"
#include "platform/codec/raster.h"

namespace orveth::codec {

// Resamples every channel of an 8-bit RGB or RGBA raster to width x height.
// A zero width or height gives an empty raster of that size. Equal sizes
// return the input unchanged. Once `stop` is set, blocks of rows not yet begun
// are left unwritten: the result is then of no use and the caller drops it.
Raster resize_lanczos3(Raster raster, std::uint32_t width, std::uint32_t height,
                       StopFlag stop = nullptr);

// The same from a raster in any layout to 8-bit RGB or RGBA (`to`: Rgb8 or
// Rgba8): the bytes that converting it with to_rgb8 or to_rgba8 and resizing
// the result would give, without that converted copy. A source already in
// `to` is read where it is; any other is converted a row at a time as the
// filter reaches it (RGB: each worker holds the rows of one vertical window,
// see resize_bytes; RGBA: one row). Equal sizes give the raster converted.
Raster resize_lanczos3(Raster raster, std::uint32_t width, std::uint32_t height, PixelLayout to,
                       StopFlag stop = nullptr);

// One axis of a plane of a picture being resized (a JPEG's luma or chroma).
struct PlaneAxis {
  // The picture's size along the axis, in its own (luma) samples.
  std::uint32_t picture_size = 0;
  // Picture samples per plane sample (1 for luma; 2 for chroma sampled at
  // half, which is filled in by triangle weights as libjpeg's fancy
  // upsampling does; larger steps repeat the sample).
  std::uint32_t step = 1;
  // The resized picture's size along the axis.
  std::uint32_t target_size = 0;
  // Resized picture samples averaged into one output sample (1, or 2 for
  // chroma written at half size, as encoders subsample RGB).
  std::uint32_t average = 1;
  // Whether the axis is reversed afterwards (the picture turned or flipped):
  // the groups averaged are then counted from its far end, so that they are
  // the encoder's groups in the turned picture (for an odd target_size the
  // first output sample takes one sample instead of the last).
  bool reversed = false;
};

// Resamples 8-bit luma rasters of one size (planes sampled alike) in one
// pass to what upsampling them to the picture, resizing that with Lanczos3 as
// resize_lanczos3 does and averaging `average` samples would give: output
// size target_size / average (rounded up) along each axis. One filter serves
// all the planes. Once `stop` is set the results are of no use, as above.
std::vector<Raster> resize_planes_alike(std::span<const Raster* const> planes, const PlaneAxis& x,
                                        const PlaneAxis& y, StopFlag stop = nullptr);

// The bytes resizing a raster of in_width x in_height in layout `from` to
// width x height in `to` (Rgb8 or Rgba8) holds besides the source: the
// result (exact), the filter tables and the workers' buffers, the converted
// rows among them (an upper bound). UINT64_MAX when past that.
std::uint64_t resize_bytes(std::uint32_t in_width, std::uint32_t in_height, PixelLayout from,
                           std::uint32_t width, std::uint32_t height, PixelLayout to);

}  // namespace orveth::codec
