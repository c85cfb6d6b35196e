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
    if (at > data.size() || data.size() - at < 2) return false;
    out = static_cast<std::uint16_t>(little_endian ? read_le16(&data[at]) : read_be16(&data[at]));
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint16_t a, b;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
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
      std::memcpy(dst, src + (std::size_t{sy} * in.width + sx) * Bytes, Bytes);
    }
  }
}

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

}  // namespace

Orientation orientation_from_exif(std::span<const std::uint8_t> exif) {
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= sizeof kExifHeader &&
      std::memcmp(exif.data(), kExifHeader, sizeof kExifHeader) == 0) {
    exif = exif.subspan(sizeof kExifHeader);
  }
  if (exif.size() < 8) return Orientation::Normal;
  TiffReader tiff{exif, false};
  if (exif[0] == 'I' && exif[1] == 'I') {
    tiff.little_endian = true;
  } else if (!(exif[0] == 'M' && exif[1] == 'M')) {
    return Orientation::Normal;
  }
  std::uint16_t magic = 0, count = 0;
  std::uint32_t ifd = 0;
  if (!tiff.u16(2, magic) || magic != 42 || !tiff.u32(4, ifd) || !tiff.u16(ifd, count)) {
    return Orientation::Normal;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    std::uint16_t tag = 0, type = 0, value = 0;
    if (!tiff.u16(entry, tag) || !tiff.u16(entry + 2, type)) break;
    if (tag != kOrientationTag) continue;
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

}  // namespace orveth::codec
