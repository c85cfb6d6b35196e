// Embedded ICC colour profiles: bringing decoded pixels into sRGB through
// Little CMS with the perceptual intent, so that outputs, which carry no
// profile and are therefore read as sRGB, show the colours of their source.
//
// Pixels already in sRGB are left untouched bit for bit. A profile counts as
// sRGB by what it does, not by its name: when its colorimetric mapping to sRGB
// moves no sample of a grid through the whole colour cube by more than two
// 8-bit levels. A grey profile counts as sRGB when its tone curve is sRGB's.
// For a matrix/TRC profile that is worked out from its colorants and curves;
// Little CMS's transform decides the others and the close calls.
// Colour in a matrix/TRC profile takes the direct transform of
// matrix_shaper.h (8-bit within a level of the exact transform, 16-bit within
// 8 of its levels). In other profiles luma, 16-bit and float samples go
// through the exact transform, 8-bit colour through Little CMS's optimised
// one, within a level of it.
//
// Limits: the profile must describe the pixels' own colour model (a grey
// profile for luma layouts, an RGB profile for colour layouts) and be an
// input, display, output or colour-space profile. Anything else, and every
// profile Little CMS cannot read or build a transform from, is ignored and the
// pixels stay as stored. Nothing here fails; there are no errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/codec/raster.h"

namespace orveth::codec {

using ProfileBytes = std::span<const std::uint8_t>;

// The raster's pixels, read in the colour space `profile` describes, as sRGB,
// in the same layout and precision (16-bit and float samples are transformed
// as such; alpha is carried over). An empty profile returns the input.
Raster to_srgb(Raster raster, ProfileBytes profile);

// Whether to_srgb changes the pixels of a colour (RGB) raster read in
// `profile`: false for an empty, unreadable, non-RGB or sRGB profile.
bool changes_colours(ProfileBytes profile);

// 8-bit CMYK to 8-bit sRGB through a CMYK profile, for decoders whose sources
// hold CMYK, which no raster layout carries.
class CmykToSrgb {
 public:
  // Nothing when the profile cannot be read or does not describe CMYK.
  // `inverted`: the samples are stored as 255 - ink, as Adobe writes them.
  static std::optional<CmykToSrgb> from_profile(ProfileBytes profile, bool inverted);

  // Converts `count` pixels of four samples into `count` pixels of three.
  void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t count) const;

 private:
  struct TransformDeleter {
    void operator()(void* transform) const;
  };
  explicit CmykToSrgb(void* transform) : transform_(transform) {}
  std::unique_ptr<void, TransformDeleter> transform_;
};

}  // namespace orveth::codec
