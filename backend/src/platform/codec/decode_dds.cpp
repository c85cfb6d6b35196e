// DirectDraw Surface reader: the first surface's top mip level, either
// uncompressed with channel bit masks or block-compressed BC1 to BC5.
//
// Layout: "DDS ", a 124-byte header whose pixel format names either a FourCC
// or bit masks, an optional 20-byte DX10 header (FourCC "DX10") naming a DXGI
// format, then the surfaces, largest mip level first.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"

namespace orveth::codec {

namespace {

constexpr std::string_view kName = "Dds";
// Four-byte magic plus the 124-byte header: pixel data, or the DX10 header when there is one,
// starts at this offset.
constexpr std::size_t kHeaderEnd = 128;  // magic + header
constexpr std::size_t kDx10HeaderSize = 20;

// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1;
constexpr std::uint32_t kFourCc = 0x4;
constexpr std::uint32_t kRgb = 0x40;
constexpr std::uint32_t kLuminance = 0x20000;

// Packs the four characters with the first in the lowest byte, so the result equals what read_le32
// returns for the same four bytes in the file; "DXT1" has 'D' in bits 0-7.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

enum class Encoding { Masks, Bc1, Bc2, Bc3, Bc4, Bc5 };

struct Masks {
  std::uint32_t bits = 0;  // bits per pixel: 8, 16, 24 or 32
  std::array<std::uint32_t, 4> rgba{};
};

struct Format {
  Encoding encoding = Encoding::Masks;
  PixelLayout layout = PixelLayout::Rgba8;
  Masks masks;
};

Error damaged(std::string_view detail) {
  return make_error(damaged_message(kName, detail));
}

// BC4 stores one channel and so decodes to L8; BC5 stores two and becomes Rgb8, with decode_block
// zeroing blue. Any other code is refused.
Result<Format> format_from_fourcc(std::uint32_t code) {
  switch (code) {
    case fourcc("DXT1"):
      return Format{Encoding::Bc1, PixelLayout::Rgba8, {}};
    case fourcc("DXT3"):
      return Format{Encoding::Bc2, PixelLayout::Rgba8, {}};
    case fourcc("DXT5"):
      return Format{Encoding::Bc3, PixelLayout::Rgba8, {}};
    case fourcc("ATI1"):
    case fourcc("BC4U"):
      return Format{Encoding::Bc4, PixelLayout::L8, {}};
    case fourcc("ATI2"):
    case fourcc("BC5U"):
      return Format{Encoding::Bc5, PixelLayout::Rgb8, {}};
    default:
      return damaged("unsupported compression");
  }
}

// The uncompressed formats are turned into channel masks so that decode_masks handles them like
// legacy headers. The X variants get a zero alpha mask and an Rgb8 layout.
Result<Format> format_from_dxgi(std::uint32_t dxgi) {
  const auto masks = [](PixelLayout layout, std::uint32_t bits, std::array<std::uint32_t, 4> m) {
    return Format{Encoding::Masks, layout, Masks{bits, m}};
  };
  switch (dxgi) {
    case 27:  // R8G8B8A8 typeless, unorm, sRGB
    case 28:
    case 29:
      return masks(PixelLayout::Rgba8, 32, {0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u});
    case 61:  // R8 unorm
      return masks(PixelLayout::L8, 8, {0xFFu, 0, 0, 0});
    case 70:  // BC1 typeless, unorm, sRGB
    case 71:
    case 72:
      return Format{Encoding::Bc1, PixelLayout::Rgba8, {}};
    case 73:  // BC2
    case 74:
    case 75:
      return Format{Encoding::Bc2, PixelLayout::Rgba8, {}};
    case 76:  // BC3
    case 77:
    case 78:
      return Format{Encoding::Bc3, PixelLayout::Rgba8, {}};
    case 79:  // BC4 typeless, unorm
    case 80:
      return Format{Encoding::Bc4, PixelLayout::L8, {}};
    case 82:  // BC5 typeless, unorm
    case 83:
      return Format{Encoding::Bc5, PixelLayout::Rgb8, {}};
    case 87:  // B8G8R8A8 unorm, typeless, sRGB
    case 90:
    case 91:
      return masks(PixelLayout::Rgba8, 32, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u});
    case 88:  // B8G8R8X8 unorm, typeless, sRGB
    case 92:
    case 93:
      return masks(PixelLayout::Rgb8, 32, {0xFF0000u, 0xFF00u, 0xFFu, 0});
    default:
      return damaged("unsupported DXGI format " + std::to_string(dxgi));
  }
}

// pf is the 32-byte pixel format: the bit count sits at offset 12 and the red, green, blue and
// alpha masks at 16 to 28.
Result<Format> format_from_masks(std::uint32_t flags, const std::uint8_t* pf) {
  Masks masks{read_le32(pf + 12),
              {read_le32(pf + 16), read_le32(pf + 20), read_le32(pf + 24), read_le32(pf + 28)}};
  if (masks.bits != 8 && masks.bits != 16 && masks.bits != 24 && masks.bits != 32) {
    return damaged("unsupported bit count " + std::to_string(masks.bits));
  }
  // Alpha needs both the flag and a nonzero mask; otherwise its mask is cleared so that no channel
  // reads it.
  const bool alpha = (flags & kAlphaPixels) != 0 && masks.rgba[3] != 0;
  if (!alpha) masks.rgba[3] = 0;
  // Every mask must fit inside the pixel: with 16 bits the limit is 0x10000, so a mask of 0xFF0000
  // fails. With 32 bits no uint32 mask can fail.
  const std::uint64_t limit = masks.bits == 32 ? 0x100000000ull : 1ull << masks.bits;
  for (const std::uint32_t mask : masks.rgba) {
    if (mask >= limit) return damaged("a channel mask exceeds the pixel size");
  }
  // Luminance takes its value from the red mask, so green and blue are dropped.
  if (flags & kLuminance) {
    masks.rgba[1] = masks.rgba[2] = 0;
    return Format{Encoding::Masks, alpha ? PixelLayout::La8 : PixelLayout::L8, masks};
  }
  if (flags & kRgb) {
    return Format{Encoding::Masks, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, masks};
  }
  // A format with neither the luminance flag nor the RGB flag, such as alpha only, is refused.
  return damaged("unsupported pixel format");
}

// The pixel format from the header, or from the DX10 header after it (which
// moves the pixel data's `offset` on).
Result<Format> read_format(FileBytes data, std::size_t& offset) {
  // The pixel format starts 76 bytes into the file. The caller has already checked that its size
  // field is 32 and that 128 bytes are present.
  const std::uint8_t* pf = data.data() + 76;
  const std::uint32_t flags = read_le32(pf + 4);
  if (!(flags & kFourCc)) return format_from_masks(flags, pf);
  if (read_le32(pf + 8) != fourcc("DX10")) return format_from_fourcc(read_le32(pf + 8));
  // The DXGI format is the first field of the DX10 header, so the header must be complete before
  // it is read.
  if (data.size() < kHeaderEnd + kDx10HeaderSize) return damaged("the DX10 header is truncated");
  offset += kDx10HeaderSize;
  return format_from_dxgi(read_le32(data.data() + kHeaderEnd));
}

// Every format encodes 4x4 texels: BC1 and BC4 in 8 bytes, BC2, BC3 and BC5 in 16.
std::size_t block_bytes(Encoding encoding) {
  return encoding == Encoding::Bc1 || encoding == Encoding::Bc4 ? 8 : 16;
}

// ---- uncompressed ----

void decode_masks(const std::uint8_t* src, const Masks& masks, Raster& raster) {
  const std::size_t channels = channel_count(raster.layout);
  // The layout's channels in order: luma (red mask) [+ alpha], or RGB [+ alpha].
  std::array<std::uint32_t, 4> used{};
  // For L8 and La8 the two channels are luma from the red mask, then alpha.
  if (channels <= 2) {
    used = {masks.rgba[0], masks.rgba[3], 0, 0};
  } else {
    used = masks.rgba;
  }
  std::array<int, 4> shift{};
  std::array<std::uint32_t, 4> max{};
  for (std::size_t c = 0; c < channels; ++c) {
    // A channel's value is its masked bits shifted down to bit 0, and max is the largest such
    // value. For a mask of 0xF800, shift is 11 and max is 31.
    shift[c] = used[c] ? std::countr_zero(used[c]) : 0;
    max[c] = used[c] >> shift[c];
  }
  const std::size_t pixel_bytes = masks.bits / 8;
  // Source pixels are read back to back with no row padding; the size check in decode_dds assumes
  // the same layout.
  const std::size_t count = std::size_t{raster.width} * raster.height;
  std::uint8_t* out = raster.pixels.data();
  for (std::size_t i = 0; i < count; ++i, src += pixel_bytes) {
    std::uint32_t value = 0;
    // Assembles 1 to 4 bytes little-endian into one value.
    for (std::size_t b = 0; b < pixel_bytes; ++b) value |= std::uint32_t{src[b]} << (8 * b);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint32_t v = (value & used[c]) >> shift[c];
      *out++ =
          max[c] ? static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max[c] / 2) / max[c]) : 0;
    }
  }
}

// ---- block compression ----

using Block = std::array<std::array<std::uint8_t, 4>, 16>;  // 4x4 texels, RGBA

// Replicating the top bits into the low bits maps 0 to 0 and the maximum to 255: r = 31 gives 248
// | 7 = 255.
std::array<std::uint8_t, 4> expand565(std::uint16_t c) {
  const std::uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
  return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
          static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

// The colour half of BC1, BC2 and BC3. Only BC1 has the three-colour mode
// (first endpoint not above the second) whose fourth entry is transparent.
void decode_colour(const std::uint8_t* p, bool three_colour_mode, Block& block) {
  const auto c0 = static_cast<std::uint16_t>(read_le16(p));
  const auto c1 = static_cast<std::uint16_t>(read_le16(p + 2));
  std::array<std::array<std::uint8_t, 4>, 4> palette{expand565(c0), expand565(c1)};
  // BC2 and BC3 always use four colours. BC1 uses three colours plus transparent when c0 <= c1.
  const bool four = !three_colour_mode || c0 > c1;
  for (int k = 0; k < 3; ++k) {
    const int a = palette[0][k], b = palette[1][k];
    // With endpoints 255 and 0, four-colour mode gives 170 and 85; three-colour mode gives 127 and
    // transparent black.
    palette[2][k] = static_cast<std::uint8_t>(four ? (2 * a + b) / 3 : (a + b) / 2);
    palette[3][k] = static_cast<std::uint8_t>(four ? (a + 2 * b) / 3 : 0);
  }
  palette[2][3] = 255;
  palette[3][3] = four ? 255 : 0;
  const std::uint32_t indices = read_le32(p + 4);
  // Each texel has a 2-bit index, with texel 0 in the lowest bits, in row-major order.
  for (int i = 0; i < 16; ++i) block[i] = palette[(indices >> (2 * i)) & 3];
}

// BC2's explicit alpha: 4 bits per texel.
void decode_explicit_alpha(const std::uint8_t* p, Block& block) {
  for (int i = 0; i < 16; ++i) {
    // The low nibble comes first; multiplying by 17 stretches 0..15 to 0..255.
    const int nibble = (p[i / 2] >> (4 * (i % 2))) & 0xF;
    block[i][3] = static_cast<std::uint8_t>(nibble * 17);
  }
}

// BC3's alpha and BC4/BC5's channels: two endpoints and 3-bit indices into
// eight values, six interpolated, or four interpolated plus 0 and 255.
void decode_channel(const std::uint8_t* p, Block& block, int channel) {
  const int a = p[0], b = p[1];
  std::array<std::uint8_t, 8> values{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  // With endpoints 255 and 0, the eight-value mode's first interpolated value is 6 * 255 / 7 =
  // 218.
  if (a > b) {
    for (int k = 1; k <= 6; ++k)
      values[1 + k] = static_cast<std::uint8_t>(((7 - k) * a + k * b) / 7);
  } else {
    for (int k = 1; k <= 4; ++k)
      values[1 + k] = static_cast<std::uint8_t>(((5 - k) * a + k * b) / 5);
    values[6] = 0;
    values[7] = 255;
  }
  std::uint64_t indices = 0;
  // The 16 3-bit indices fill 48 bits, read little-endian from six bytes.
  for (int i = 0; i < 6; ++i) indices |= std::uint64_t{p[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) block[i][channel] = values[(indices >> (3 * i)) & 7];
}

void decode_block(const std::uint8_t* p, Encoding encoding, Block& block) {
  switch (encoding) {
    case Encoding::Bc1:
      decode_colour(p, true, block);
      break;
    case Encoding::Bc2:
      // The colour comes first because decode_colour overwrites whole texels, alpha included; the
      // alpha half in the first 8 bytes is applied afterwards.
      decode_colour(p + 8, false, block);
      decode_explicit_alpha(p, block);
      break;
    case Encoding::Bc3:
      decode_colour(p + 8, false, block);
      decode_channel(p, block, 3);
      break;
    case Encoding::Bc4:
      decode_channel(p, block, 0);
      break;
    case Encoding::Bc5:
      decode_channel(p, block, 0);
      decode_channel(p + 8, block, 1);
      // The block is reused from one call to the next, so blue is set explicitly rather than left
      // from earlier data.
      for (auto& texel : block) texel[2] = 0;
      break;
    // Mask-encoded data never reaches this switch, because decode_dds sends it to decode_masks.
    case Encoding::Masks:
      break;
  }
}

void decode_blocks(const std::uint8_t* src, Encoding encoding, Raster& raster) {
  const std::size_t channels = channel_count(raster.layout);
  const std::size_t step = block_bytes(encoding);
  // BC4 writes only channel 0, but with the one-channel L8 layout that is the only channel copied
  // out.
  Block block{};
  for (std::uint32_t by = 0; by < raster.height; by += 4) {
    for (std::uint32_t bx = 0; bx < raster.width; bx += 4, src += step) {
      decode_block(src, encoding, block);
      // Edge blocks are clipped: for a width of 6, the block at bx = 4 copies 2 columns.
      const std::uint32_t rows = std::min(4u, raster.height - by);
      const std::uint32_t cols = std::min(4u, raster.width - bx);
      for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* out =
            raster.pixels.data() + (std::size_t{by + y} * raster.width + bx) * channels;
        for (std::uint32_t x = 0; x < cols; ++x, out += channels) {
          std::memcpy(out, block[y * 4 + x].data(), channels);
        }
      }
    }
  }
}

}  // namespace

Result<DecodedImage> decode_dds(FileBytes data) {
  // Requires the magic, a header size of 124 and a pixel format size of 32 before any other field
  // is trusted.
  if (data.size() < kHeaderEnd || std::memcmp(data.data(), "DDS ", 4) != 0 ||
      read_le32(data.data() + 4) != 124 || read_le32(data.data() + 76) != 32) {
    return damaged("invalid header");
  }
  // The header stores the height before the width.
  const std::uint32_t height = read_le32(data.data() + 12);
  const std::uint32_t width = read_le32(data.data() + 16);
  if (width == 0 || height == 0) return damaged("invalid header");
  // read_format may move this past the DX10 header.
  std::size_t offset = kHeaderEnd;
  Result<Format> format = read_format(data, offset);
  if (!format) return make_error(std::move(format).error());

  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = width;
  raster.height = height;
  raster.layout = format->layout;
  if (Status limit = check_raster_limit(width, height, raster.bytes_per_pixel()); !limit) {
    return make_error(limit.error());
  }
  // Within the limit, so none of these products overflows.
  const std::uint64_t needed = format->encoding == Encoding::Masks
                                   ? std::uint64_t{width} * height * (format->masks.bits / 8)
                                   : (std::uint64_t{width} + 3) / 4 *
                                         ((std::uint64_t{height} + 3) / 4) *
                                         block_bytes(format->encoding);
  // offset is at most 148 here and data.size() is at least that, so the subtraction cannot wrap. A
  // 5x5 BC1 image needs 2 * 2 blocks * 8 = 32 bytes.
  if (data.size() - offset < needed) return damaged("the pixel data is truncated");

  raster.pixels.resize(raster.stride() * height);
  if (format->encoding == Encoding::Masks) {
    decode_masks(data.data() + offset, format->masks, raster);
  } else {
    decode_blocks(data.data() + offset, format->encoding, raster);
  }
  return image;
}

}  // namespace orveth::codec
