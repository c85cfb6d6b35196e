// YCbCr planes: a picture as JPEG stores it (full-range BT.601 luma and
// chroma, chroma possibly sampled more coarsely), kept from the JPEG decoder
// to the JPEG or WebP encoder so that the pixels go through no colour
// conversion in either direction and the chroma is filtered at its own size.
//
// Lanczos3 is linear and YCbCr an affine map of RGB, so resizing the planes
// gives the picture resizing its RGB pixels gives, up to rounding and the
// clamping of out-of-range RGB values.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/stop_flag.h"
#include "platform/codec/orientation.h"
#include "platform/codec/raster.h"

namespace orveth::codec {

// Three 8-bit planes, each an L8 raster. Chroma sample i along an axis covers
// luma samples [i * step, (i + 1) * step) of that axis (JPEG's centred
// siting); the last one may cover fewer.
struct YcbcrPlanes {
  Raster y;
  Raster cb;
  Raster cr;
  std::uint32_t chroma_step_x = 1;
  std::uint32_t chroma_step_y = 1;
  // Set when the chroma is no longer as stored but already halved for a
  // 4:2:0 encoder, as resize_planes halves it for the picture at its size.
  bool chroma_halved = false;
};

// How the encoder wants its chroma: at luma size (4:4:4, our JPEG output) or
// at half of it in both directions, rounded up (4:2:0, lossy WebP).
enum class ChromaSampling { Full, Half };

// Luma resized to width x height with Lanczos3, chroma from its own size
// straight to the size `chroma` asks for, in one pass that gives what the RGB
// path gives (libjpeg's upsampling of the chroma, Lanczos3, an encoder's
// averaging down to 4:2:0; resize_planes_alike). Luma already at its size is
// moved, not filtered. A picture kept at its size that wants chroma at half
// gets it as the RGB path forms it (the same upsampling and averaging, the
// Lanczos3 step then being the identity) in one small integer pass over the
// chroma planes, with no picture-sized buffer (ChromaHalving); chroma halved
// already (chroma_halved) is kept as it is. Zero sides give empty planes.
// Once `stop` is set the result is of no use. `orientation`: how orient_planes
// turns the result afterwards, so that halved chroma lines up with the turned
// picture.
YcbcrPlanes resize_planes(YcbcrPlanes planes, std::uint32_t width, std::uint32_t height,
                          ChromaSampling chroma, Orientation orientation, StopFlag stop = nullptr);

// The chroma of a picture kept at its size, halved as resize_planes halves it
// for ChromaSampling::Half, from chroma planes handed over a band of rows at a
// time, top to bottom: a decoder passes on each band as it decodes it, and
// the chroma planes at their stored size never exist. A few rows wait between
// bands.
class ChromaHalving {
 public:
  // For a picture of width x height whose chroma planes are plane_width x
  // plane_height, with steps as in YcbcrPlanes, turned by orient_planes with
  // `orientation` afterwards.
  ChromaHalving(std::uint32_t width, std::uint32_t height, std::uint32_t plane_width,
                std::uint32_t plane_height, std::uint32_t step_x, std::uint32_t step_y,
                Orientation orientation);
  ~ChromaHalving();
  ChromaHalving(const ChromaHalving&) = delete;
  ChromaHalving& operator=(const ChromaHalving&) = delete;

  // The next `count` rows of the Cb and of the Cr plane, plane_width samples
  // each, read before this returns.
  void add_rows(const std::uint8_t* const* cb, const std::uint8_t* const* cr, std::uint32_t count);

  // Once every row is in: `y` with the halved chroma (chroma_halved set).
  YcbcrPlanes planes(Raster y) &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every plane turned as apply_orientation turns a raster.
YcbcrPlanes orient_planes(YcbcrPlanes planes, Orientation orientation);

}  // namespace orveth::codec
