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

// Resamples 8-bit luma rasters of one size (planes of one picture sampled
// alike) to width x height with the same filter, built once for all of them.
// Output sample i is centred at source (i + 0.5) * scale along each axis: the
// scales need not be the ratio of the sizes, for planes sampled on another
// grid than the picture they belong to. Once `stop` is set the results are of
// no use, as above.
std::vector<Raster> resize_planes_alike(std::span<const Raster* const> planes, std::uint32_t width,
                                        std::uint32_t height, double scale_x, double scale_y,
                                        StopFlag stop = nullptr);

// Whether resizing an 8-bit RGB (or, with `rgba`, RGBA) raster of in_width x
// in_height to width x height keeps the result, the filter tables and the
// workers' buffers within `limit` bytes; exact for the result, an upper bound
// for the rest.
bool resize_fits(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t width,
                 std::uint32_t height, bool rgba, std::uint64_t limit);

}  // namespace orveth::codec
