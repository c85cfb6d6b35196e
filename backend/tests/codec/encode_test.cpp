#include "platform/codec/encode.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "platform/codec/codec_messages.h"
#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::capture;
using test::TempDir;
using test::write_bytes;

Raster gradient(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  const std::size_t c = channel_count(layout);
  Raster r{w, h, layout, PixelBuffer(std::size_t{w} * h * c)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &r.pixels[(std::size_t{y} * w + x) * c];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      p[2] = static_cast<std::uint8_t>(128);
      if (c == 4) p[3] = static_cast<std::uint8_t>(x < w / 2 ? 0 : 255);
    }
  }
  return r;
}

// ---- JPEG ----

struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> body;  // without the length field
};

// Splits a JPEG into its marker segments up to SOS; then expects EOI at the end.
std::vector<Segment> segments(const Bytes& jpeg) {
  std::vector<Segment> out;
  EXPECT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    EXPECT_EQ(jpeg[pos], 0xFF);
    const std::uint8_t marker = jpeg[pos + 1];
    const std::size_t length = std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    out.push_back({marker, {jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length}});
    pos += 2 + length;
    if (marker == 0xDA) break;
  }
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  return out;
}

// ITU-T T.81 Annex K tables K.1 and K.2, natural order.
constexpr std::array<int, 64> kLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zigzag order.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<std::uint8_t> scaled_zigzag(const std::array<int, 64>& table, int q) {
  const int s = q < 50 ? 5000 / q : 200 - 2 * q;
  std::vector<std::uint8_t> out;
  for (int k = 0; k < 64; ++k) {
    out.push_back(
        static_cast<std::uint8_t>(std::clamp((table[kZigzag[k]] * s + 50) / 100, 1, 255)));
  }
  return out;
}

TEST(EncodeJpeg, WritesOnlyTheFixedBaselineMarkersAndTables) {
  const Raster rgb = gradient(23, 17, PixelLayout::Rgb8);
  for (int quality : {1, 10, 49, 50, 75, 90, 100}) {
    SCOPED_TRACE(quality);
    Result<Bytes> jpeg = encode_jpeg(rgb, quality);
    ASSERT_TRUE(jpeg) << jpeg.error();
    const std::vector<Segment> segs = segments(*jpeg);
    std::string order;
    for (const Segment& s : segs) order += std::to_string(s.marker) + " ";
    // APP0, SOF0, DQT x2, DHT x4, SOS: nothing else, in this order.
    EXPECT_EQ(order, "224 192 219 219 196 196 196 196 218 ");
    ASSERT_EQ(segs.size(), 9u);
    EXPECT_EQ(std::string(segs[0].body.begin(), segs[0].body.begin() + 5),
              std::string("JFIF\0", 5));
    for (int t = 0; t < 2; ++t) {
      const auto& dqt = segs[2 + t].body;
      ASSERT_EQ(dqt.size(), 65u);
      EXPECT_EQ(dqt[0], t);  // 8-bit precision, table t
      EXPECT_EQ(std::vector<std::uint8_t>(dqt.begin() + 1, dqt.end()),
                scaled_zigzag(t == 0 ? kLuma : kChroma, quality));
    }
    EXPECT_EQ(segs[1].body,
              (std::vector<std::uint8_t>{8, 0, 17, 0, 23, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(segs[8].body, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  }
}

// Any layout is converted row by row exactly as to_rgb8 converts the whole
// raster (alpha flattened onto white): the same bytes come out.
TEST(EncodeJpeg, OtherLayoutsEncodeAsTheirRgb8Conversion) {
  for (const PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgba8}) {
    Raster pixels{37, 21, layout, {}};
    pixels.pixels.resize(pixels.stride() * pixels.height);
    for (std::size_t i = 0; i < pixels.pixels.size(); ++i) {
      pixels.pixels[i] = static_cast<std::uint8_t>(i * 29 % 256);
    }
    Result<Bytes> direct = encode_jpeg(pixels, 85);
    Result<Bytes> converted = encode_jpeg(to_rgb8(pixels), 85);
    ASSERT_TRUE(direct) << direct.error();
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_TRUE(*direct == *converted) << static_cast<int>(layout);
  }
}

TEST(EncodeJpeg, UsesTheAnnexKHuffmanTables) {
  Result<Bytes> jpeg = encode_jpeg(gradient(8, 8, PixelLayout::Rgb8), 75);
  ASSERT_TRUE(jpeg) << jpeg.error();
  // Class/id, then the 16 code-length counts of tables K.3 to K.6.
  const std::map<int, std::vector<int>> expected = {
      {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
      {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
  };
  std::map<int, std::vector<int>> found;
  std::map<int, std::vector<int>> first_values;
  for (const Segment& s : segments(*jpeg)) {
    if (s.marker != 0xC4) continue;
    found[s.body[0]] = {s.body.begin() + 1, s.body.begin() + 17};
    first_values[s.body[0]] = {s.body.begin() + 17, s.body.begin() + 23};
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(first_values[0x00], (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(first_values[0x10], (std::vector<int>{0x01, 0x02, 0x03, 0x00, 0x04, 0x11}));
  EXPECT_EQ(first_values[0x11], (std::vector<int>{0x00, 0x01, 0x02, 0x03, 0x11, 0x04}));
}

TEST(EncodeJpeg, ClampsQualityAndDjpegDecodesTheResult) {
  const Raster rgb = gradient(40, 30, PixelLayout::Rgb8);
  EXPECT_EQ(*encode_jpeg(rgb, 0), *encode_jpeg(rgb, 1));
  EXPECT_EQ(*encode_jpeg(rgb, 150), *encode_jpeg(rgb, 100));

  TempDir dir;
  write_bytes(dir / "out.jpg", *encode_jpeg(rgb, 100));
  const test::CommandOutput djpeg = capture("djpeg -pnm " + (dir / "out.jpg").string());
  ASSERT_EQ(djpeg.status, 0);
  const std::string& ppm = djpeg.out;
  const std::string header = "P6\n40 30\n255\n";
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  ASSERT_EQ(ppm.size(), header.size() + rgb.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
    worst = std::max(worst,
                     std::abs(static_cast<std::uint8_t>(ppm[header.size() + i]) - rgb.pixels[i]));
  }
  EXPECT_LE(worst, 3);
}

// Outputs several times larger than the encoder's first guess of their size
// (3/8 byte a pixel) and than the blocks its destination passes on come out
// whole: djpeg reads every byte without a warning, and the RGB source's
// pixels come back (within the rounding of the transform and the colour
// conversion, a few levels on noise).
TEST(EncodeJpeg, OutputsBeyondTheFirstGuessComeOutWhole) {
  constexpr std::uint32_t kW = 320, kH = 240;
  std::mt19937 rng(5);
  const auto noise = [&](PixelLayout layout) {
    Raster r{kW, kH, layout, PixelBuffer(std::size_t{kW} * kH * channel_count(layout))};
    for (auto& v : r.pixels) v = static_cast<std::uint8_t>(rng());
    return r;
  };
  const Raster rgb = noise(PixelLayout::Rgb8);
  const YcbcrPlanes planes{noise(PixelLayout::L8), noise(PixelLayout::L8), noise(PixelLayout::L8)};
  TempDir dir;
  for (const auto& [name, jpeg] : {std::pair{"rgb", encode_jpeg(rgb, 100)},
                                   std::pair{"planes", encode_jpeg_planes(planes, 100)}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(jpeg);
    EXPECT_GT(jpeg->size(), std::size_t{kW} * kH * 3 / 8 * 3);
    const std::filesystem::path file = dir / (std::string(name) + ".jpg");
    write_bytes(file, *jpeg);
    const test::CommandOutput djpeg =
        capture("djpeg -pnm " + file.string() + " 2>" + (dir / "warnings").string());
    ASSERT_EQ(djpeg.status, 0);
    EXPECT_EQ(test::read_file(dir / "warnings"), "");
    const std::string header = "P6\n320 240\n255\n";
    ASSERT_EQ(djpeg.out.substr(0, header.size()), header);
    ASSERT_EQ(djpeg.out.size(), header.size() + rgb.pixels.size());
    if (std::string(name) != "rgb") continue;
    int worst = 0;
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
      worst = std::max(
          worst, std::abs(static_cast<std::uint8_t>(djpeg.out[header.size() + i]) - rgb.pixels[i]));
    }
    EXPECT_LE(worst, 6);
  }
}

TEST(EncodeJpeg, RefusesDimensionsOutsideTheRange) {
  for (auto [w, h] : {std::pair{65536u, 1u}, std::pair{1u, 65536u}, std::pair{0u, 4u}}) {
    Result<Bytes> jpeg = encode_jpeg(gradient(w, h, PixelLayout::Rgb8), 80);
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(jpeg.error(), "The Image's dimensions are either too small or too large");
  }
  // libjpeg-turbo's own ceiling lies below 65535.
  EXPECT_TRUE(encode_jpeg(gradient(65500, 1, PixelLayout::Rgb8), 80));
  Result<Bytes> over = encode_jpeg(gradient(65501, 1, PixelLayout::Rgb8), 80);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Maximum supported image dimension is 65500 pixels");
}

// ---- WebP ----

TEST(EncodeWebp, DwebpDecodesTheOutputWithItsAlpha) {
  TempDir dir;
  const Raster rgba = gradient(33, 20, PixelLayout::Rgba8);
  Result<Bytes> webp = encode_webp(rgba, 80.0f);
  ASSERT_TRUE(webp) << webp.error();
  write_bytes(dir / "out.webp", *webp);
  const test::CommandOutput dwebp =
      capture("dwebp -quiet -pam -o - " + (dir / "out.webp").string());
  ASSERT_EQ(dwebp.status, 0);
  const std::string& pam = dwebp.out;
  const std::string header =
      "P7\nWIDTH 33\nHEIGHT 20\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_EQ(pam.substr(0, header.size()), header);
  ASSERT_EQ(pam.size(), header.size() + rgba.pixels.size());
  EXPECT_EQ(static_cast<std::uint8_t>(pam[header.size() + 3]), 0);  // left half transparent
  EXPECT_EQ(static_cast<std::uint8_t>(pam[pam.size() - 1]), 255);   // right half opaque
}

TEST(EncodeWebp, FailuresNameTheStep) {
  Result<Bytes> quality = encode_webp(gradient(8, 8, PixelLayout::Rgba8), 150.0f);
  ASSERT_FALSE(quality);
  EXPECT_EQ(quality.error(), "WebP encoding failed: invalid configuration");

  Result<Bytes> wide = encode_webp(gradient(16384, 1, PixelLayout::Rgba8), 80.0f);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "WebP encoding failed: encode: error code 5 (bad dimension)");

  Result<Bytes> empty = encode_webp(Raster{0, 0, PixelLayout::Rgba8, {}}, 80.0f);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "WebP encoding failed: picture import: no error code");

  EXPECT_TRUE(encode_webp(gradient(16383, 1, PixelLayout::Rgba8), 0.0f));
}

// A set stop flag ends either encoder at its next row (JPEG) or progress
// report (WebP) with the stopped text; a clear one changes nothing.
TEST(Encoders, StopWhenTheirStopFlagIsSet) {
  std::atomic<bool> stop{true};
  const Raster rgb = gradient(64, 64, PixelLayout::Rgb8);
  const Raster rgba = gradient(64, 64, PixelLayout::Rgba8);
  Result<Bytes> jpeg = encode_jpeg(rgb, 80, &stop);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error(), kStoppedMessage);
  Result<Bytes> webp = encode_webp(rgba, 80.0f, &stop);
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error(), kStoppedMessage);
  stop = false;
  EXPECT_EQ(encode_jpeg(rgb, 80, &stop).value(), encode_jpeg(rgb, 80).value());
  EXPECT_EQ(encode_webp(rgba, 80.0f, &stop).value(), encode_webp(rgba, 80.0f).value());
}

// libwebp's documented sequence on the whole image: an ARGB picture imported
// from RGBA at once, converted to YUV inside WebPEncode.
Bytes whole_rgba_webp(const Raster& rgba, float quality) {
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION));
  config.quality = quality;
  config.alpha_compression = 1;
  WebPPicture picture;
  EXPECT_TRUE(WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION));
  picture.use_argb = 1;
  picture.width = static_cast<int>(rgba.width);
  picture.height = static_cast<int>(rgba.height);
  EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.pixels.data(), picture.width * 4));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &picture));
  Bytes bytes(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// A raster of any layout with every sample varying, alpha partly transparent.
Raster busy(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  const std::size_t samples = std::size_t{w} * h * channel_count(layout);
  Raster r{w, h, layout, PixelBuffer(samples * bytes_per_sample(layout))};
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
    if (bytes_per_sample(layout) == 2) {
      std::memcpy(&r.pixels[i * 2], &v, 2);
    } else {
      r.pixels[i] = static_cast<std::uint8_t>(v);
    }
  }
  return r;
}

// The picture is filled a band of rows at a time from the raster's own layout;
// the bytes equal those of the whole image converted to RGBA and imported at
// once. Odd sizes over several bands, with and without alpha, 8 and 16 bits.
TEST(EncodeWebp, BandsFromAnyLayoutGiveTheBytesOfAWholeImport) {
  for (const PixelLayout layout :
       {PixelLayout::Rgba8, PixelLayout::Rgb8, PixelLayout::L8, PixelLayout::La16}) {
    const Raster raster = busy(131, 157, layout);
    Result<Bytes> banded = encode_webp(raster, 80.0f);
    ASSERT_TRUE(banded) << banded.error();
    EXPECT_EQ(*banded, whole_rgba_webp(to_rgba8(raster), 80.0f))
        << "layout " << static_cast<int>(layout);
  }
  // Opaque pixels in a layout with alpha: no alpha plane, as from RGB.
  const Raster opaque = to_rgba8(busy(70, 66, PixelLayout::Rgb8));
  EXPECT_EQ(encode_webp(opaque, 60.0f).value(), whole_rgba_webp(opaque, 60.0f));
}

// libwebp's own threads, for cores the batch leaves idle, give the same bytes.
TEST(EncodeWebp, SpareCoresGiveTheSameBytes) {
  const Raster rgba = gradient(300, 200, PixelLayout::Rgba8);
  EXPECT_EQ(encode_webp(rgba, 80.0f, nullptr, true).value(), encode_webp(rgba, 80.0f).value());
}

// ---- PNG ----

TEST(EncodePng, PillowReadsBackTheExactPixelsAndPngcheckAccepts) {
  TempDir dir;
  Raster rgba = gradient(13, 7, PixelLayout::Rgba8);
  for (std::size_t i = 0; i < rgba.pixels.size(); ++i)
    rgba.pixels[i] ^= static_cast<std::uint8_t>(i * 37);
  Result<Bytes> png = encode_png(rgba);
  ASSERT_TRUE(png) << png.error();
  write_bytes(dir / "out.png", *png);
  EXPECT_EQ(capture("pngcheck -q " + (dir / "out.png").string()).status, 0);

  const test::CommandOutput pillow = capture(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "assert im.mode == \"RGBA\" and im.size == (13, 7); "
      "sys.stdout.buffer.write(im.tobytes())' " +
      (dir / "out.png").string());
  ASSERT_EQ(pillow.status, 0);
  const std::string& pixels = pillow.out;
  EXPECT_EQ(PixelBuffer(pixels.begin(), pixels.end()), rgba.pixels);

  // IHDR: depth 8, colour type 6, no interlace; then only IDAT and IEND.
  const Bytes& b = *png;
  EXPECT_EQ(b[24], 8);
  EXPECT_EQ(b[25], 6);
  EXPECT_EQ(b[28], 0);
  std::string chunks;
  for (std::size_t pos = 8; pos + 8 <= b.size();) {
    const std::size_t length =
        std::size_t{b[pos]} << 24 | b[pos + 1] << 16 | b[pos + 2] << 8 | b[pos + 3];
    chunks += std::string(b.begin() + pos + 4, b.begin() + pos + 8) + " ";
    pos += 12 + length;
  }
  EXPECT_EQ(chunks, "IHDR IDAT IEND ");
}

TEST(EncodePng, ZeroSizeFails) {
  for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    Result<Bytes> png = encode_png(Raster{w, h, PixelLayout::Rgba8, {}});
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().empty());
  }
}

}  // namespace
}  // namespace orveth::codec
