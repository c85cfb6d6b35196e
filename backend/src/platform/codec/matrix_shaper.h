// A direct transform of 8-bit RGB samples between two matrix/TRC profiles
// (three colorants and three tone curves, no lookup table: Adobe RGB, Display
// P3, sRGB and most camera and editor profiles), many times faster than Little
// CMS's own 8-bit transform and within an 8-bit level of its exact result.
//
// Each source sample goes through its tone curve into a table of its linear
// value already multiplied into the three output channels (the 3x3 matrix
// source -> XYZ (D50) -> target); the three contributions are summed and the
// target's inverse tone curve is a table indexed by the quantised linear
// value. The output table spans every sum the input tables can reach, so no
// sample leaves it; values outside the target's range come out clipped to
// 0 and 255, as Little CMS clips them.
//
// The transform reproduces Little CMS's perceptual intent, which for
// matrix/TRC profiles is the colorimetric mapping between them. It is built
// only when the two profiles are matrix/TRC RGB profiles without any table
// for the perceptual intent, and when a grid of samples through its tables
// matches Little CMS's exact transform; in every other case there is nothing
// and the caller keeps Little CMS. No errors.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orveth::codec {

class MatrixShaperTransform {
 public:
  // Nothing when the profiles are not both matrix/TRC RGB profiles, or the
  // tables would stray from Little CMS's perceptual transform between them.
  static std::optional<MatrixShaperTransform> from_profiles(cmsHPROFILE source, cmsHPROFILE target);

  // Converts `count` pixels in place: `pixel_bytes` 3 for RGB, 4 for RGBA
  // (alpha is left as it is).
  void convert(std::uint8_t* pixels, std::size_t count, std::size_t pixel_bytes) const;

 private:
  MatrixShaperTransform() = default;

  // A source code's share of the three output channels in units of the
  // output table's steps; one vector register's worth, aligned as such.
  struct alignas(16) Share {
    float lanes[4];  // R, G, B, unused
  };

  // Red's 256 codes, then green's and blue's; red's carry the table's offset.
  std::vector<Share> shares_;
  std::vector<std::uint8_t> output_;  // target sample of each quantised linear value
};

}  // namespace orveth::codec
