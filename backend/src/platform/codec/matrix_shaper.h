// A direct transform of 8- or 16-bit RGB samples between two matrix/TRC
// profiles (three colorants and three tone curves, no lookup table: Adobe RGB,
// Display P3, sRGB and most camera and editor profiles), many times faster
// than Little CMS's own transforms: 8-bit results within a level of its exact
// transform, 16-bit ones within 8 levels (a thirty-second of an 8-bit level).
//
// Each source sample goes through its tone curve into a table of its linear
// value already multiplied into the three output channels (the 3x3 matrix
// source -> XYZ (D50) -> target); the three contributions are summed and the
// target's inverse tone curve is a table indexed by the quantised linear
// value. The output table spans every sum the input tables can reach, so no
// sample leaves it; values outside the target's range come out clipped to
// its ends, as Little CMS clips them. Tables: 12 KiB and about 30 KiB for
// 8-bit samples, 3 MiB and about 250 KiB for 16-bit ones.
//
// The transform reproduces Little CMS's perceptual intent, which for
// matrix/TRC profiles is the colorimetric mapping between them. It is built
// only when the two profiles are matrix/TRC RGB profiles without any table
// for the perceptual intent, and when a grid of samples through its matrix
// and curves matches Little CMS's exact transform; in every other case there
// is nothing and the caller keeps Little CMS. No errors.
#pragma once

#include <lcms2_plugin.h>  // lcms2.h, and cmsMAT3

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orveth::codec {

// What Little CMS builds the first half of a transform from when the source is
// a matrix/TRC RGB profile for the rendering `intent`: each sample through its
// channel's tone curve into linear light, then the colorants as a 3x3 matrix
// into XYZ (D50). The curves belong to the profile and live as long as it.
struct MatrixShaperInput {
  cmsMAT3 to_xyz;  // the colorants as columns
  std::array<const cmsToneCurve*, 3> curves;
};

// Nothing when the profile is not an RGB profile with XYZ connection space,
// colorants and tone curves, or carries a lookup table that Little CMS would
// take for `intent` instead (A2B or D2B of the intent, A2B0 in its absence).
std::optional<MatrixShaperInput> matrix_shaper_input(cmsHPROFILE profile, cmsUInt32Number intent);

// `Sample`: std::uint8_t or std::uint16_t (native byte order).
template <class Sample>
class MatrixShaperTransform {
 public:
  // Nothing when the profiles are not both matrix/TRC RGB profiles, or the
  // tables would stray from Little CMS's perceptual transform between them.
  static std::optional<MatrixShaperTransform> from_profiles(cmsHPROFILE source, cmsHPROFILE target);

  // Converts `count` pixels of `channels` samples in place: 3 for RGB, 4 for
  // RGBA (alpha is left as it is).
  void convert(std::uint8_t* pixels, std::size_t count, std::size_t channels) const;

 private:
  MatrixShaperTransform() = default;

  // A source code's share of the three output channels in units of the
  // output table's steps: R, G, B and an unused lane, one vector register.
  struct Share {
    float lanes __attribute__((vector_size(16)));
  };

  // Red's codes, then green's and blue's; red's carry the table's offset.
  std::vector<Share> shares_;
  std::vector<Sample> output_;  // target sample of each quantised linear value
};

extern template class MatrixShaperTransform<std::uint8_t>;
extern template class MatrixShaperTransform<std::uint16_t>;

}  // namespace orveth::codec
