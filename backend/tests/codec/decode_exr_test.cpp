// OpenEXR files written here with the OpenEXR library itself, in the channel
// sets and compressions that matter, plus damaged and oversized ones.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codec/decode.h"
#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Samples chosen to be exact in half precision, some outside 0..1.
Imf::Rgba source(int x, int y) {
  // Coordinates are window-relative, so every case starts from the same samples. Each value is a
  // multiple of 1/8 and small, which half precision stores exactly, so decoded floats can be
  // compared with ==. Pixel (0, 0) gives r 0, g -0.5, b 0, a 1; pixel (4, 2) gives r 1, g 0.5, b
  // 4.5, a 0.5.
  return Imf::Rgba(static_cast<float>(x) * 0.25f, static_cast<float>(y) * 0.5f - 0.5f,
                   static_cast<float>(x + y) * 0.75f, 1.0f - static_cast<float>(x) * 0.125f);
}

// Writes the whole window as one scanline file whose display window equals its data window; the
// box is inclusive, so {0, 0}..{4, 2} is 5 x 3 pixels.
void write_exr(const std::filesystem::path& path, const Imath::Box2i& window,
               Imf::RgbaChannels channels, Imf::Compression compression) {
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  std::vector<Imf::Rgba> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(source(x, y));
  }
  Imf::RgbaOutputFile out(path.c_str(), window, window, channels, 1, Imath::V2f(0, 0), 1,
                          Imf::INCREASING_Y, compression);
  // OpenEXR finds pixel (x, y) at base + x + y * width, so the base is moved back by the window
  // origin to put window.min at pixels[0]. For {-3, 7} with width 5 the base is data - 32, and
  // pixel (-3, 7) lands at -32 - 3 + 35 = 0.
  out.setFrameBuffer(pixels.data() - window.min.x - std::ptrdiff_t{window.min.y} * width, 1,
                     static_cast<std::size_t>(width));
  out.writePixels(height);
}

// One file to write and what decoding it must give; expected maps window-relative x, y to the
// float channels in layout order.
struct Case {
  std::string name;
  Imath::Box2i window;
  Imf::RgbaChannels channels;
  Imf::Compression compression;
  PixelLayout layout;
  std::function<std::vector<float>(int x, int y)> expected;
};

TEST(DecodeExr, ReadsTheDataWindowAsFloat) {
  const auto rgba = [](int x, int y) {
    const Imf::Rgba p = source(x, y);
    return std::vector<float>{p.r, p.g, p.b, p.a};
  };
  const auto rgb = [](int x, int y) {
    const Imf::Rgba p = source(x, y);
    return std::vector<float>{p.r, p.g, p.b};
  };
  // The cases vary the origin (including a negative x), the channel set and the compression; 40
  // rows span more than one 32-row PIZ block.
  const std::vector<Case> cases = {
      {"rgba, uncompressed", Imath::Box2i({0, 0}, {4, 2}), Imf::WRITE_RGBA, Imf::NO_COMPRESSION,
       PixelLayout::Rgba32F, rgba},
      {"rgba, zip, window off the origin", Imath::Box2i({-3, 7}, {1, 9}), Imf::WRITE_RGBA,
       Imf::ZIP_COMPRESSION, PixelLayout::Rgba32F, rgba},
      {"rgb, piz, 40 rows", Imath::Box2i({0, 0}, {2, 39}), Imf::WRITE_RGB, Imf::PIZ_COMPRESSION,
       PixelLayout::Rgb32F, rgb},
      {"rgb, rle", Imath::Box2i({5, 5}, {9, 7}), Imf::WRITE_RGB, Imf::RLE_COMPRESSION,
       PixelLayout::Rgb32F, rgb},
  };
  // Every case overwrites the same t.exr in one temporary directory.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_exr(dir / "t.exr", c.window, c.channels, c.compression);
    Result<DecodedImage> decoded = decode_file(dir / "t.exr");
    ASSERT_TRUE(decoded) << decoded.error();
    const Raster& raster = decoded->raster;
    const auto width = static_cast<std::uint32_t>(c.window.max.x - c.window.min.x + 1);
    const auto height = static_cast<std::uint32_t>(c.window.max.y - c.window.min.y + 1);
    ASSERT_EQ(raster.width, width);
    ASSERT_EQ(raster.height, height);
    ASSERT_EQ(raster.layout, c.layout);
    // The buffer must be exactly height rows of stride() bytes, with nothing after the last row.
    ASSERT_EQ(raster.pixels.size(), raster.stride() * height);
    const std::size_t channels = channel_count(raster.layout);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::vector<float> got(channels);
        // Each sample is a 4-byte float, so pixel (x, y) starts at byte (y * width + x) * channels
        // * 4; memcpy reads the floats out of the byte buffer without a cast.
        std::memcpy(got.data(), raster.pixels.data() + (y * width + x) * channels * 4,
                    channels * 4);
        EXPECT_EQ(got, c.expected(static_cast<int>(x), static_cast<int>(y)))
            << "at " << x << "," << y;
      }
    }
  }
}

// WRITE_Y stores only luminance: the decoder must widen it to Rgb32F, and to_rgba8 must then give
// equal r, g and b and, with no alpha channel, opaque alpha.
TEST(DecodeExr, LuminanceComesOutAsGreyAndEightBitsAreClamped) {
  TempDir dir;
  write_exr(dir / "y.exr", Imath::Box2i({0, 0}, {3, 1}), Imf::WRITE_Y, Imf::ZIP_COMPRESSION);
  Result<DecodedImage> decoded = decode_file(dir / "y.exr");
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->raster.layout, PixelLayout::Rgb32F);
  // to_rgba8 takes the raster by value, so it is moved in and decoded holds no pixels afterwards.
  const Raster rgba8 = to_rgba8(std::move(decoded->raster));
  for (std::size_t i = 0; i < rgba8.pixels.size(); i += 4) {
    EXPECT_EQ(rgba8.pixels[i], rgba8.pixels[i + 1]) << i;
    EXPECT_EQ(rgba8.pixels[i], rgba8.pixels[i + 2]) << i;
    EXPECT_EQ(rgba8.pixels[i + 3], 255) << i;
  }
  // Pixel (0, 0) has green -0.5 and nothing else: its luminance is below 0.
  EXPECT_EQ(rgba8.pixels[0], 0);

  write_exr(dir / "rgba.exr", Imath::Box2i({0, 0}, {4, 2}), Imf::WRITE_RGBA, Imf::NO_COMPRESSION);
  Result<DecodedImage> rgba = decode_file(dir / "rgba.exr");
  ASSERT_TRUE(rgba) << rgba.error();
  const Raster clamped = to_rgba8(std::move(rgba->raster));
  // Pixel (0, 0): green -0.5 becomes 0; pixel (4, 2): blue 4.5 becomes 255.
  EXPECT_EQ(clamped.pixels[1], 0);
  // Pixel (4, 2) of the 5-wide window is pixel 2 * 5 + 4 = 14, four bytes each; its red 1.0 also
  // maps to 255.
  EXPECT_EQ(clamped.pixels[(2 * 5 + 4) * 4 + 2], 255);
  EXPECT_EQ(clamped.pixels[(2 * 5 + 4) * 4 + 0], 255);
  // 128 shows that 0.5 * 255 = 127.5 rounds up.
  EXPECT_EQ(clamped.pixels[(2 * 5 + 4) * 4 + 3], 128);  // alpha 0.5
}

// A header of the magic (the same four bytes as the magic-only case below), one dataWindow
// attribute of type box2i and the zero byte that ends the attribute list; no channel list, offsets
// or pixels follow. The name and type string is built with an explicit length of 17 so its
// embedded NUL terminators are kept.
std::vector<std::uint8_t> exr_header_with_window(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> out = {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0};
  const std::string attr("dataWindow\0box2i\0", 17);
  out.insert(out.end(), attr.begin(), attr.end());
  // Little-endian int32s: the attribute size 16, then the corners 0, 0 and width - 1, height - 1,
  // since the box is inclusive.
  for (std::int32_t v : {16, 0, 0, width - 1, height - 1}) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }
  }
  out.push_back(0);
  return out;
}

TEST(DecodeExr, DamagedOrOversizedFilesFail) {
  TempDir dir;
  write_exr(dir / "whole.exr", Imath::Box2i({0, 0}, {31, 31}), Imf::WRITE_RGBA,
            Imf::ZIP_COMPRESSION);
  const std::vector<std::uint8_t> whole = read_bytes(dir / "whole.exr");
  // Each damaged input must fail inside the OpenEXR decoder with a fixed prefix before its
  // message; header cut keeps the first 100 bytes and pixels cut two thirds of a 32 x 32 file.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged = {
      {"empty", {}},
      {"magic only", {0x76, 0x2F, 0x31, 0x01}},
      {"noise", std::vector<std::uint8_t>(256, 0xA5)},
      {"header cut", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100)},
      {"pixels cut",
       std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() * 2 / 3)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    write_bytes(dir / "t.exr", bytes);
    Result<DecodedImage> decoded = decode_file(dir / "t.exr");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("Format error decoding OpenExr: ", 0), 0u) << decoded.error();
  }
  write_exr(dir / "small.exr", Imath::Box2i({0, 0}, {3, 3}), Imf::WRITE_RGBA, Imf::ZIP_COMPRESSION);
  const std::vector<std::uint8_t> small = read_bytes(dir / "small.exr");
  // Every truncation of a 4 x 4 file, from 0 bytes to one short of whole, must fail; only the
  // failure is checked, not the message.
  for (std::size_t size = 0; size < small.size(); ++size) {
    write_bytes(dir / "cut.exr",
                std::vector<std::uint8_t>(small.begin(), small.begin() + static_cast<long>(size)));
    EXPECT_FALSE(decode_file(dir / "cut.exr")) << size;
  }

  // 20000 x 20000 float RGB is far over 512 MiB; nothing but the header exists.
  write_bytes(dir / "huge.exr", exr_header_with_window(20000, 20000));
  // The limit must be applied from the data window alone: the file ends right after the header,
  // yet the error must be the memory limit and not a format error.
  Result<DecodedImage> huge = decode_file(dir / "huge.exr");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Memory limit exceeded");
}

}  // namespace
}  // namespace orveth::codec
