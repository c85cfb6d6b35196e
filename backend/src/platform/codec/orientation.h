// EXIF orientation: how a viewer turns the stored pixels to show the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/codec/raster.h"

namespace orveth::codec {

// The eight EXIF orientation values (tag 0x0112).
enum class Orientation : std::uint8_t {
  Normal = 1,
  FlipHorizontal = 2,
  Rotate180 = 3,
  FlipVertical = 4,
  Transpose = 5,   // flip across the top-left to bottom-right diagonal
  Rotate90 = 6,    // rotate 90 degrees clockwise to display
  Transverse = 7,  // flip across the top-right to bottom-left diagonal
  Rotate270 = 8,   // rotate 90 degrees counter-clockwise to display
};

// Reads the orientation tag from a TIFF-structured EXIF block (starting at the
// "II"/"MM" byte-order mark, with or without a leading "Exif\0\0"). Normal
// when the block is absent, damaged or holds no valid orientation.
Orientation orientation_from_exif(std::span<const std::uint8_t> exif);

// Whether showing the picture this way swaps its width and height (the four
// orientations that turn it by a quarter or flip it across a diagonal).
bool swaps_axes(Orientation orientation);

// Turns the raster so it shows as a viewer would show it; any layout.
Raster apply_orientation(Raster raster, Orientation orientation);

// Turns the raster as above and converts it to 8-bit RGB or RGBA (`to`: Rgb8
// or Rgba8) as to_rgb8 or to_rgba8 does, in one pass a source row at a time:
// besides the source, only the result is held.
Raster apply_orientation(Raster raster, Orientation orientation, PixelLayout to);

}  // namespace orveth::codec
