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

// Whether resizing an 8-bit RGB (or, with `rgba`, RGBA) raster of in_width x
// in_height to width x height keeps the result, the filter tables and the
// workers' buffers within `limit` bytes; exact for the result, an upper bound
// for the rest.
bool resize_fits(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t width,
                 std::uint32_t height, bool rgba, std::uint64_t limit);

}  // namespace orveth::codec
