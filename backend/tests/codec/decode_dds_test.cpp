// DDS files written here byte by byte: block-compressed surfaces whose
// endpoints are chosen so that every interpolated value is an exact integer,
// and bit-mask surfaces in the common channel orders.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/codec/decode.h"
#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::TempDir;
using test::write_bytes;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<int, 4>;

// These are flag bits of the DDS pixel-format block: alpha mask valid, FourCC in use, RGB masks
// valid and luminance mask valid.
constexpr std::uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;

// Writes the value little-endian, lowest byte first, as every DDS header field is stored.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Packs four characters with the first in the low byte, so "DXT1" matches the FourCC field's byte
// order in the file.
std::uint32_t code(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Mirrors the 32-byte DDS pixel format after its size field, which dds writes: flags, FourCC, bit
// count, then the red, green, blue and alpha masks in that order.
struct PixelFormat {
  std::uint32_t flags = 0, fourcc = 0, bits = 0;
  std::array<std::uint32_t, 4> masks{};
};

// Block-compressed formats set only the FourCC flag, and their bit count and masks stay zero.
PixelFormat compressed(const char* fourcc) {
  return {kFourCc, code(fourcc), 0, {}};
}

// Builds the 4-byte magic and the 124-byte header, so pixel data starts at byte 128. Every field
// not written here is zero.
Bytes dds(std::uint32_t width, std::uint32_t height, const PixelFormat& pf, const Bytes& payload) {
  Bytes out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x1007);  // caps, height, width, pixel format
  // DDS stores the height before the width.
  put32(out, height);
  put32(out, width);
  // Offset 76 is where the 32-byte pixel-format block begins; its size field of 32 comes first.
  out.resize(76, 0);  // pitch, depth, mip count, reserved
  put32(out, 32);
  put32(out, pf.flags);
  put32(out, pf.fourcc);
  put32(out, pf.bits);
  for (std::uint32_t mask : pf.masks) put32(out, mask);
  put32(out, 0x1000);  // texture
  // Zeroes the remaining caps and reserved fields so the payload lands at offset 128.
  out.resize(128, 0);
  // With a "DX10" FourCC the payload carries the 20-byte extension header ahead of the blocks.
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Builds the DX10 extension header as five 32-bit fields (DXGI format, resource dimension, misc
// flags, array size, second misc flags), then the pixels. The case names use 71 for BC1 and 87 for
// BGRA.
Bytes dx10(std::uint32_t dxgi, const Bytes& payload) {
  Bytes out;
  put32(out, dxgi);
  put32(out, 3);  // 2D texture
  put32(out, 0);
  put32(out, 1);  // array size
  put32(out, 0);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Joins blocks in order, so successive blocks lie left to right across the surface.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Colour halves. White and black endpoints interpolate to 170 and 85; index
// row 0xE4 gives every texel the index of its column.
const Bytes kWhiteBlackByColumn = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
// First endpoint below the second: BC1's three-colour mode, index 3 transparent.
const Bytes kTransparentBlock = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
// The same order in BC2/BC3, which always interpolate four colours.
const Bytes kBlackWhiteByColumn = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4};
// BC2 alpha: texel i has alpha i * 17.
const Bytes kAlphaRamp = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// A channel block with texel i on index `index(i)`.
Bytes channel_block(std::uint8_t a, std::uint8_t b, const std::function<int(int)>& index) {
  // Each texel takes a 3-bit index, texel 0 in the lowest bits. The 48 bits become the six bytes
  // after the two endpoints. An index above 7 would spill into the next texel.
  std::uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= std::uint64_t(index(i)) << (3 * i);
  Bytes out = {a, b};
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}
// 140 > 0: eight values 140, 0, 120, 100, 80, 60, 40, 20.
const Bytes kSevenths = channel_block(140, 0, [](int i) { return i % 8; });
// 140 is a multiple of 7, so the six interpolated steps of 20 are exact. kSevenths gives texel i
// the value at i % 8.
constexpr std::array<int, 8> kSeventhsValues = {140, 0, 120, 100, 80, 60, 40, 20};
// 50 <= 100: 50, 100, 60, 70, 80, 90, then 0 and 255.
const Bytes kFifths = channel_block(50, 100, [](int i) { return 7 - i % 8; });
// With the first endpoint not above the second, four values lie between them in steps of (100 -
// 50) / 5 = 10. kFifths gives texel i index 7 - i % 8, so the expected value is kFifthsValues[7 -
// texel % 8].
constexpr std::array<int, 8> kFifthsValues = {50, 100, 60, 70, 80, 90, 0, 255};

// Gives the texel's place inside its 4x4 block in row-major order, matching the index bit order.
// The same places repeat in each block.
int texel(int x, int y) {
  return (y % 4) * 4 + x % 4;
}

struct Case {
  std::string name;
  Bytes file;
  std::string layout;
  std::uint32_t width, height;
  std::function<Rgba(int x, int y)> pixel;  // as 8-bit RGBA
};

// Indexes by the enum's integer value, so this order has to follow PixelLayout's enumerator order.
// Comparing names makes a mismatch print readably.
const char* layout_name(PixelLayout layout) {
  static const char* const kNames[] = {"L8",   "La8",   "Rgb8",   "Rgba8",  "L16",
                                       "La16", "Rgb16", "Rgba16", "Rgb32F", "Rgba32F"};
  return kNames[static_cast<int>(layout)];
}

TEST(DecodeDds, EveryEncodingGivesTheExpectedPixels) {
  // This is the four-colour palette for white-then-black endpoints: white, black, two thirds white
  // (170), one third (85). kBlackWhiteByColumn reverses the endpoints, so its bc2 case reads
  // kFour[x ^ 1].
  constexpr std::array<int, 4> kFour = {255, 0, 170, 85};
  const auto grey = [](int v, int a = 255) { return Rgba{v, v, v, a}; };
  const std::vector<Case> cases = {
      {"bc1 over two blocks, the second transparent",
       dds(5, 3, compressed("DXT1"), cat({kWhiteBlackByColumn, kTransparentBlock})), "Rgba8", 5, 3,
       [&](int x, int) {
         // A width of 5 needs two blocks across, and column 4 lies in the second block. Its 0xFF
         // index bytes put every texel on index 3, which is transparent black. A height of 3 uses
         // only the blocks' first three rows.
         return x < 4 ? grey(kFour[x]) : Rgba{0, 0, 0, 0};
       }},
      {"bc1 three-colour mode",
       dds(4, 1, compressed("DXT1"), {0x00, 0x00, 0x00, 0x80, 0xE4, 0, 0, 0}), "Rgba8", 4, 1,
       [](int x, int) {
         // 0x8000 is red 16 of 31: 132, halfway 66.
         constexpr std::array<Rgba, 4> kPalette = {Rgba{0, 0, 0, 255}, Rgba{132, 0, 0, 255},
                                                   Rgba{66, 0, 0, 255}, Rgba{0, 0, 0, 0}};
         // Index bytes 0xE4, 0, 0, 0 give row 0 indices 0 to 3. Index 3 is transparent because
         // this is three-colour mode.
         return kPalette[x];
       }},
      {"bc2", dds(4, 4, compressed("DXT3"), cat({kAlphaRamp, kBlackWhiteByColumn})), "Rgba8", 4, 4,
       [&](int x, int y) { return grey(kFour[x ^ 1], texel(x, y) * 17); }},
      {"bc3", dds(4, 4, compressed("DXT5"), cat({kSevenths, kWhiteBlackByColumn})), "Rgba8", 4, 4,
       [&](int x, int y) { return grey(kFour[x], kSeventhsValues[texel(x, y) % 8]); }},
      {"bc4", dds(4, 4, compressed("ATI1"), kFifths), "L8", 4, 4,
       [&](int x, int y) { return grey(kFifthsValues[7 - texel(x, y) % 8]); }},
      {"bc5", dds(4, 4, compressed("ATI2"), cat({kSevenths, kFifths})), "Rgb8", 4, 4,
       [&](int x, int y) {
         // Red comes from the first channel block and green from the second. Blue is zero, so the
         // layout is Rgb8.
         return Rgba{kSeventhsValues[texel(x, y) % 8], kFifthsValues[7 - texel(x, y) % 8], 0, 255};
       }},
      {"bc1 through a DX10 header", dds(4, 2, compressed("DX10"), dx10(71, kWhiteBlackByColumn)),
       "Rgba8", 4, 2, [&](int x, int) { return grey(kFour[x]); }},
      {"rgb565",
       dds(2, 2, {kRgb, 0, 16, {0xF800, 0x07E0, 0x001F, 0}},
           {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84}),
       "Rgb8", 2, 2,
       [](int x, int y) {
         // 0x8410: red 16/31, green 32/63, blue 16/31.
         constexpr std::array<Rgba, 4> kPixels = {Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255},
                                                  Rgba{0, 0, 255, 255}, Rgba{132, 130, 132, 255}};
         // The words sit little-endian in row-major order. 16 * 255 / 31 = 131.6 rounds to 132,
         // and 32 * 255 / 63 = 129.5 rounds to 130.
         return kPixels[y * 2 + x];
       }},
      {"bgr24", dds(2, 1, {kRgb, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}, {1, 2, 3, 4, 5, 6}), "Rgb8",
       2, 1,
       [](int x, int) {
         // The red mask 0xFF0000 selects the third byte of each little-endian pixel, so bytes 1,
         // 2, 3 read as blue 1, green 2, red 3.
         return x == 0 ? Rgba{3, 2, 1, 255} : Rgba{6, 5, 4, 255};
       }},
      {"rgba32",
       dds(1, 2, {kRgb | kAlphaPixels, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
           {1, 2, 3, 4, 5, 6, 7, 8}),
       "Rgba8", 1, 2,
       [](int, int y) {
         // The red mask 0xFF is the first byte. The two pixels are stacked, one per row.
         return y == 0 ? Rgba{1, 2, 3, 4} : Rgba{5, 6, 7, 8};
       }},
      {"argb4444",
       dds(1, 1, {kRgb | kAlphaPixels, 0, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}}, {0x5A, 0x3C}),
       "Rgba8", 1, 1,
       [](int, int) {
         // The bytes 0x5A, 0x3C form the word 0x3C5A: alpha 3, red C, green 5, blue A. Multiplying
         // by 17 widens each nibble to 8 bits.
         return Rgba{0xC * 17, 0x5 * 17, 0xA * 17, 0x3 * 17};
       }},
      {"rgb with an alpha mask but no alpha flag",
       dds(1, 1, {kRgb, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {1, 2, 3, 4}), "Rgb8", 1, 1,
       [](int, int) {
         // Without the alpha-pixels flag the alpha mask is ignored: the layout has no alpha, and
         // the fourth byte is dropped.
         return Rgba{3, 2, 1, 255};
       }},
      {"luminance", dds(3, 1, {kLuminance, 0, 8, {0xFF, 0, 0, 0}}, {0, 128, 255}), "L8", 3, 1,
       [&](int x, int) {
         return grey(std::array{0, 128, 255}[x]);
       }},
      {"luminance with alpha",
       dds(2, 1, {kLuminance | kAlphaPixels, 0, 16, {0xFF, 0, 0, 0xFF00}}, {10, 20, 30, 40}), "La8",
       2, 1, [&](int x, int) { return x == 0 ? grey(10, 20) : grey(30, 40); }},
      {"bgra through a DX10 header", dds(1, 1, compressed("DX10"), dx10(87, {1, 2, 3, 4})), "Rgba8",
       1, 1,
       [](int, int) {
         // Bytes stored blue, green, red, alpha come out as red 3, green 2, blue 1, alpha 4.
         return Rgba{3, 2, 1, 4};
       }},
  };
  // One file name is reused, with each case overwriting the last.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / "t.dds", c.file);
    Result<DecodedImage> decoded = decode_file(dir / "t.dds");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.width, c.width);
    EXPECT_EQ(decoded->raster.height, c.height);
    EXPECT_STREQ(layout_name(decoded->raster.layout), c.layout.c_str());
    // Widening every layout to 8-bit RGBA lets one expected-pixel function check all of them.
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    // Stops the case before the pixel loop could read past a buffer of the wrong size.
    ASSERT_EQ(rgba.pixels.size(), std::size_t{c.width} * c.height * 4);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint8_t* p = rgba.pixels.data() + (y * c.width + x) * 4;
        EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), c.pixel(static_cast<int>(x), static_cast<int>(y)))
            << "at " << x << "," << y;
      }
    }
  }
}

// At 8x4, two BC1 blocks of 8 bytes each exactly fill the surface, so any byte less is short.
TEST(DecodeDds, DamagedOrUnsupportedFilesFail) {
  const Bytes bc1 = dds(8, 4, compressed("DXT1"), cat({kWhiteBlackByColumn, kWhiteBlackByColumn}));
  const Bytes short_pixels(bc1.begin(), bc1.end() - 1);
  Bytes bad_magic = bc1;
  bad_magic[3] = 'X';
  // "rows short" needs 2 * 3 * 3 = 18 bytes but gets 17. "DX10 header cut" gives 3 of the
  // extension's 20 bytes. "mask wider than the pixel" puts a 24-bit red mask on a 16-bit pixel.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"short header", Bytes(bc1.begin(), bc1.begin() + 100)},
      {"bad magic", bad_magic},
      {"zero width", dds(0, 4, compressed("DXT1"), kWhiteBlackByColumn)},
      {"pixels one byte short", short_pixels},
      {"rows short", dds(2, 3, {kRgb, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}, Bytes(17, 0))},
      {"DX10 header cut", dds(4, 4, compressed("DX10"), {71, 0, 0})},
      {"DX10 pixels missing", dds(4, 4, compressed("DX10"), dx10(71, {}))},
      {"unknown DXGI format", dds(4, 4, compressed("DX10"), dx10(98, Bytes(16, 0)))},
      {"unknown FourCC", dds(4, 4, compressed("DXT2"), Bytes(16, 0))},
      {"odd bit count", dds(1, 1, {kRgb, 0, 12, {0xF00, 0xF0, 0xF, 0}}, Bytes(4, 0))},
      {"mask wider than the pixel", dds(1, 1, {kRgb, 0, 16, {0xFF0000, 0xFF00, 0xFF, 0}}, {0, 0})},
      {"no colour flags", dds(1, 1, {0, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}}, Bytes(4, 0))},
  };
  TempDir dir;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    write_bytes(dir / "t.dds", bytes);
    Result<DecodedImage> decoded = decode_file(dir / "t.dds");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("Format error decoding Dds: ", 0), 0u) << decoded.error();
  }
  // No prefix of a valid file may decode, from the empty file up to one byte short.
  for (std::size_t size = 0; size < bc1.size(); ++size) {
    write_bytes(dir / "cut.dds", Bytes(bc1.begin(), bc1.begin() + static_cast<long>(size)));
    EXPECT_FALSE(decode_file(dir / "cut.dds")) << size;
  }
}

TEST(DecodeDds, RefusesRastersOverTheLimitFromTheHeader) {
  TempDir dir;
  // 16384 x 8193 RGBA is one row over 512 MiB; no pixel data follows.
  write_bytes(dir / "huge.dds", dds(16384, 8193, compressed("DXT5"), {}));
  // No payload follows, so this error shows the size is refused from the header before the missing
  // pixels are noticed.
  Result<DecodedImage> decoded = decode_file(dir / "huge.dds");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "Memory limit exceeded");
}

}  // namespace
}  // namespace orveth::codec
