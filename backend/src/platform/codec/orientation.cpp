/*
 * Reads the EXIF orientation tag and turns rasters to show as a viewer would.
 * orientation_from_exif walks the first TIFF image directory through TiffReader's bounds-checked
 * reads. The plain apply_orientation pulls each output pixel from its stored position through
 * remap, instantiated per pixel size. The converting overload instead converts one stored row at a
 * time and pushes its pixels to their places through a Destination, so it holds only that row
 * besides the result. Normal skips the turn in both.
 */
#include "platform/codec/orientation.h"

#include <cstring>

#include "lib/byte_order.h"

namespace orveth::codec {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct TiffReader {
  std::span<const std::uint8_t> data;
  bool little_endian;

  bool u16(std::size_t at, std::uint16_t& out) const {
    // Written as two comparisons rather than at + 2 > size so that a huge offset read from the
    // file cannot wrap around and pass the check.
    if (at > data.size() || data.size() - at < 2) return false;
    out = static_cast<std::uint16_t>(little_endian ? read_le16(&data[at]) : read_be16(&data[at]));
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint16_t a, b;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    // Built from two 16-bit halves so that one bounds check covers both, with the halves ordered
    // by byte order: little-endian puts the first half low.
    out = little_endian ? (std::uint32_t{b} << 16 | a) : (std::uint32_t{a} << 16 | b);
    return true;
  }
};

// Copies pixels of `bytes` bytes each: out(x, y) = in(source(x, y)).
template <std::size_t Bytes, class Source>
void remap(const Raster& in, Raster& out, Source source) {
  const std::uint8_t* src = in.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x, dst += Bytes) {
      const auto [sx, sy] = source(x, y);
      // Pixels are tightly packed with no row padding, so the stored pixel (sx, sy) sits at (sy *
      // width + sx) * Bytes.
      std::memcpy(dst, src + (std::size_t{sy} * in.width + sx) * Bytes, Bytes);
    }
  }
}

// Normal leaves `out` untouched, but apply_orientation returns before reaching here for it.
template <std::size_t Bytes>
void orient(const Raster& in, Raster& out, Orientation orientation) {
  const std::uint32_t w = in.width;
  const std::uint32_t h = in.height;
  using P = std::pair<std::uint32_t, std::uint32_t>;
  switch (orientation) {
    case Orientation::Normal:
      break;
    case Orientation::FlipHorizontal:
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) { return P{w - 1 - x, y}; });
      break;
    case Orientation::Rotate180:
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) {
        return P{w - 1 - x, h - 1 - y};
      });
      break;
    case Orientation::FlipVertical:
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) { return P{x, h - 1 - y}; });
      break;
    case Orientation::Transpose:
      remap<Bytes>(in, out, [](std::uint32_t x, std::uint32_t y) { return P{y, x}; });
      break;
    case Orientation::Rotate90:
      // Output is h wide, so x runs over stored rows: with w=4 and h=2, out(0,0) takes in(0,1),
      // the stored bottom-left, which is a clockwise turn.
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) { return P{y, h - 1 - x}; });
      break;
    case Orientation::Transverse:
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) {
        return P{w - 1 - y, h - 1 - x};
      });
      break;
    case Orientation::Rotate270:
      remap<Bytes>(in, out, [&](std::uint32_t x, std::uint32_t y) { return P{w - 1 - y, x}; });
      break;
  }
}

// Where the turned raster takes pixel (x, y) of a stored one of w x h, as
// a pixel offset: start + x * along + y * across.
struct Destination {
  std::int64_t start, along, across;
};

// The forward form of orient's mappings: it gives where a stored pixel lands, not where an output
// pixel comes from, because the converting overload produces stored rows in order.
Destination destination(Orientation orientation, std::int64_t w, std::int64_t h) {
  const std::int64_t out_w = swaps_axes(orientation) ? h : w;
  switch (orientation) {
    case Orientation::Normal:
      break;
    case Orientation::FlipHorizontal:
      return {w - 1, -1, out_w};
    case Orientation::Rotate180:
      return {(h - 1) * out_w + w - 1, -1, -out_w};
    case Orientation::FlipVertical:
      return {(h - 1) * out_w, 1, -out_w};
    case Orientation::Transpose:
      return {0, out_w, 1};
    case Orientation::Rotate90:
      // With w=4, h=2 (out_w=2), stored (0,0) lands at offset 1, the output's top-right, and (1,0)
      // at 3, one output row lower.
      return {h - 1, out_w, -1};
    case Orientation::Transverse:
      return {(w - 1) * out_w + h - 1, -out_w, -1};
    case Orientation::Rotate270:
      return {(w - 1) * out_w, -out_w, 1};
  }
  // Normal, with out_w equal to w, maps each pixel onto itself.
  return {0, 1, out_w};
}

}  // namespace

Orientation orientation_from_exif(std::span<const std::uint8_t> exif) {
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= sizeof kExifHeader &&
      std::memcmp(exif.data(), kExifHeader, sizeof kExifHeader) == 0) {
    exif = exif.subspan(sizeof kExifHeader);
  }
  // Eight bytes cover the byte-order mark, the magic 42 and the first directory's offset.
  if (exif.size() < 8) return Orientation::Normal;
  TiffReader tiff{exif, false};
  if (exif[0] == 'I' && exif[1] == 'I') {
    tiff.little_endian = true;
  } else if (!(exif[0] == 'M' && exif[1] == 'M')) {
    return Orientation::Normal;
  }
  std::uint16_t magic = 0, count = 0;
  std::uint32_t ifd = 0;
  // Any failed read, including a directory offset past the end, gives Normal rather than an error.
  if (!tiff.u16(2, magic) || magic != 42 || !tiff.u32(4, ifd) || !tiff.u16(ifd, count)) {
    return Orientation::Normal;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each, after the directory's 2-byte count: tag, type, a 4-byte count,
    // then the value field.
    const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    std::uint16_t tag = 0, type = 0, value = 0;
    if (!tiff.u16(entry, tag) || !tiff.u16(entry + 2, type)) break;
    if (tag != kOrientationTag) continue;
    // A SHORT value sits at the start of the 4-byte value field in either byte order. The first
    // orientation entry decides, and an invalid one ends the search as Normal.
    if (type != kTypeShort || !tiff.u16(entry + 8, value) || value < 1 || value > 8) break;
    return static_cast<Orientation>(value);
  }
  return Orientation::Normal;
}

bool swaps_axes(Orientation orientation) {
  return orientation == Orientation::Transpose || orientation == Orientation::Rotate90 ||
         orientation == Orientation::Transverse || orientation == Orientation::Rotate270;
}

Raster apply_orientation(Raster raster, Orientation orientation) {
  if (orientation == Orientation::Normal) return raster;
  const bool swaps = swaps_axes(orientation);
  // Turning keeps the pixel count, so the output buffer is the input's size with the sides swapped
  // where needed.
  Raster out{swaps ? raster.height : raster.width, swaps ? raster.width : raster.height,
             raster.layout, PixelBuffer(raster.pixels.size())};
  switch (raster.bytes_per_pixel()) {
    case 1:
      orient<1>(raster, out, orientation);
      break;
    case 2:
      orient<2>(raster, out, orientation);
      break;
    case 3:
      orient<3>(raster, out, orientation);
      break;
    case 4:
      orient<4>(raster, out, orientation);
      break;
    case 6:
      orient<6>(raster, out, orientation);
      break;
    case 8:
      orient<8>(raster, out, orientation);
      break;
    case 12:
      orient<12>(raster, out, orientation);
      break;
    default:
      orient<16>(raster, out, orientation);
      break;
  }
  return out;
}

Raster apply_orientation(Raster raster, Orientation orientation, PixelLayout to) {
  const bool rgba = to == PixelLayout::Rgba8;
  // These cases need no scatter: the raster is converted whole and then turned by the plain
  // overload, which returns at once for Normal.
  if (orientation == Orientation::Normal || raster.layout == to) {
    return apply_orientation(rgba ? to_rgba8(std::move(raster)) : to_rgb8(std::move(raster)),
                             orientation);
  }
  const bool swaps = swaps_axes(orientation);
  const std::size_t channels = rgba ? 4 : 3;
  Raster out{swaps ? raster.height : raster.width, swaps ? raster.width : raster.height, to,
             PixelBuffer(std::size_t{raster.width} * raster.height * channels)};
  const Destination at = destination(orientation, raster.width, raster.height);
  PixelBuffer row(std::size_t{raster.width} * channels);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    if (rgba) {
      to_rgba8_row(raster, y, row.data());
    } else {
      to_rgb8_row(raster, y, row.data());
    }
    // Offsets stay signed while stepping by negative strides; every pixel's final offset lies
    // within the output, so the cast to size_t is only made on in-range values.
    std::int64_t offset = at.start + std::int64_t{y} * at.across;
    for (std::uint32_t x = 0; x < raster.width; ++x, offset += at.along) {
      std::memcpy(out.pixels.data() + static_cast<std::size_t>(offset) * channels,
                  row.data() + std::size_t{x} * channels, channels);
    }
  }
  return out;
}

}  // namespace orveth::codec
