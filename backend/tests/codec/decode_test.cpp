/*
 * Drives decode_file over checked-in fixtures and over files built during the test, covering
 * pixels per format and layout, EXIF orientation, extension-based format choice with exact error
 * texts, truncated, mislabelled and oversized inputs, non-regular paths and JPEG DCT scaling. Most
 * checks convert the decoded raster with to_rgba8 and compare its bytes with the table in
 * expected.txt or with what Pillow or djpeg produce, the latter from Python run through test::run
 * at test time. Every test inspects a Result<DecodedImage>: its truth value says whether decoding
 * succeeded, error() gives the message, and many messages are matched character for character.
 */
#include "platform/codec/decode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "test_files.h"

namespace orveth::codec {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using testing::fixture_dir;

// Indexed by the enumerator's integer value, so the names must stay in PixelLayout's declaration
// order.
const char* layout_name(PixelLayout layout) {
  static const char* const kNames[] = {"L8",   "La8",   "Rgb8",   "Rgba8",  "L16",
                                       "La16", "Rgb16", "Rgba16", "Rgb32F", "Rgba32F"};
  return kNames[static_cast<int>(layout)];
}

// One row of expected.txt: file name, layout name, allowed per-byte difference, size, then every
// RGBA8 byte of the picture.
struct Expected {
  std::string file, layout;
  int tolerance = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<int> rgba;
};

// Fields are whitespace-separated; every integer after the height goes into rgba until the line
// ends. A missing file reads as zero rows, which the count check below catches.
std::vector<Expected> read_expected() {
  std::ifstream in(fixture_dir() / "expected.txt");
  std::vector<Expected> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Expected e;
    fields >> e.file >> e.layout >> e.tolerance >> e.width >> e.height;
    for (int v; fields >> v;) e.rgba.push_back(v);
    rows.push_back(std::move(e));
  }
  return rows;
}

TEST(DecodeFile, EveryFormatAndLayoutGivesTheSourcePixels) {
  const std::vector<Expected> rows = read_expected();
  // Exactly 30 rows guards against a table that is absent or cut short passing with nothing
  // compared.
  ASSERT_EQ(rows.size(), 30u);
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.file);
    Result<DecodedImage> decoded = decode_file(fixture_dir() / e.file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.width, e.width);
    EXPECT_EQ(decoded->raster.height, e.height);
    EXPECT_STREQ(layout_name(decoded->raster.layout), e.layout.c_str());
    EXPECT_EQ(decoded->orientation, Orientation::Normal);
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    ASSERT_EQ(rgba.pixels.size(), e.rgba.size());
    // worst is the largest absolute difference over all bytes; a tolerance of 0 demands identical
    // pixels.
    int worst = 0;
    for (std::size_t i = 0; i < e.rgba.size(); ++i) {
      worst = std::max(worst, std::abs(rgba.pixels[i] - e.rgba[i]));
    }
    EXPECT_LE(worst, e.tolerance);
  }
}

// Orientation enumerators carry the EXIF values 1 to 8, so the PNG fixtures map value for value;
// value 6 is Rotate90.
TEST(DecodeFile, ReportsTheExifOrientationOfJpegPngAndWebp) {
  for (int value = 1; value <= 8; ++value) {
    Result<DecodedImage> decoded =
        decode_file(fixture_dir() / ("orientation" + std::to_string(value) + ".png"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(static_cast<int>(decoded->orientation), value);
  }
  for (const char* file : {"orientation6.jpg", "orientation6.webp"}) {
    Result<DecodedImage> decoded = decode_file(fixture_dir() / file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->orientation, Orientation::Rotate90) << file;
  }
}

// The same PNG bytes are stored under different names, so only the name can change the outcome.
TEST(DecodeFile, ExtensionDecidesAndIsCaseInsensitive) {
  TempDir dir;
  const auto png = read_bytes(fixture_dir() / "rgb.png");
  write_bytes(dir / "CAPS.PNG", png);
  write_bytes(dir / "png.jpg", png);
  write_bytes(dir / "photo.avif", png);
  write_bytes(dir / "photo.xyz", png);
  write_bytes(dir / "noext", png);

  Result<DecodedImage> caps = decode_file(dir / "CAPS.PNG");
  ASSERT_TRUE(caps) << caps.error();
  EXPECT_EQ(caps->raster.width, 5u);

  // png.jpg goes to the JPEG decoder because of its extension, which then fails on PNG content.
  Result<DecodedImage> mismatch = decode_file(dir / "png.jpg");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().rfind("Format error decoding Jpeg: ", 0), 0u) << mismatch.error();

  Result<DecodedImage> avif = decode_file(dir / "photo.avif");
  ASSERT_FALSE(avif);
  EXPECT_EQ(avif.error(), "Format error decoding Avif: BMFF parsing failed");

  // An unknown extension is named quoted and escaped; no extension at all
  // leaves the format undetermined.
  struct Case {
    std::string name, error;
  };
  for (const Case& c : {
           Case{"photo.xyz", "The file extension `.\"xyz\"` was not recognized as an image format"},
           Case{"photo.", "The file extension `.\"\"` was not recognized as an image format"},
           Case{"odd.a\"b\\c\x1b",
                "The file extension `.\"a\\\"b\\\\c\\u{1b}\"` was not recognized as an image "
                "format"},
           Case{"bytes.\xC3\xA9\xFF",
                "The file extension `.\"\xC3\xA9\\xFF\"` was not recognized as an image format"},
           Case{"noext", "The image format could not be determined"},
           Case{".hidden", "The image format could not be determined"},
       }) {
    write_bytes(dir / c.name, png);
    Result<DecodedImage> decoded = decode_file(dir / c.name);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name;
  }

  Result<DecodedImage> missing = decode_file(dir / "missing.png");
  ASSERT_FALSE(missing);
  // A missing file reports the operating system's error text and number.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(DecodeFile, DamagedFilesFailWithADescription) {
  TempDir dir;
  // Each fixture is cut to two thirds; the error must come from the decoder of its extension, so
  // it starts with the format-error prefix.
  for (const char* file :
       {"rgb.jpg", "rgba.png", "interlaced.png", "rgba.webp", "rgb.gif", "rgba.tiff", "rgb.bmp",
        "rgba.tga", "rgba.dds", "rgba.ff", "rgb.ppm", "rgba.pam", "rgba.ico", "rgb.ico"}) {
    SCOPED_TRACE(file);
    auto bytes = read_bytes(fixture_dir() / file);
    bytes.resize(bytes.size() * 2 / 3);
    write_bytes(dir / file, bytes);
    Result<DecodedImage> truncated = decode_file(dir / file);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().rfind("Format error decoding ", 0), 0u) << truncated.error();
  }
  // For noise and an empty file only failure is checked.
  write_bytes(dir / "noise.png", std::vector<std::uint8_t>(64, 0xA5));
  EXPECT_FALSE(decode_file(dir / "noise.png"));
  write_bytes(dir / "empty.webp", {});
  EXPECT_FALSE(decode_file(dir / "empty.webp"));
}

// Big-endian, as PNG, farbfeld and QOI headers store their sizes.
std::vector<std::uint8_t> be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A PNG signature and one IHDR chunk with its length and CRC, and nothing after it. The CRC covers
// type and data, not the length; it is the reflected CRC-32 starting from all ones and
// complemented at the end.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  // IHDR with its CRC, computed here with the PNG polynomial.
  const auto chunk = cat({{'I', 'H', 'D', 'R'}, be32(width), be32(height), {8, 6, 0, 0, 0}});
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : chunk) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return cat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, be32(13), chunk, be32(~crc)});
}

// Each file is a bare header, so the refusal must come from its dimensions before any pixel data
// is looked for; the error must be exactly the limit message, not a format error.
TEST(DecodeFile, RefusesRastersOverTheLimitFromTheHeader) {
  TempDir dir;
  const std::string limit = "Memory limit exceeded";
  // For the PNG, a row is 16384 * 4 = 65536 bytes and 512 MiB is 8192 such rows, so 8193 rows is
  // one over; the PPM's 30000 x 30000 x 3 bytes are about 2.7 GB.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      // 16384 x 8193 RGBA is one row over 512 MiB.
      {"huge.png", png_header(16384, 8193)},
      {"huge.ff", cat({{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'}, be32(20000), be32(20000)})},
      {"huge.qoi", cat({{'q', 'o', 'i', 'f'}, be32(40000), be32(40000), {4, 0}})},
      {"huge.ppm",
       {'P', '6', ' ', '3', '0', '0', '0', '0', ' ', '3', '0', '0', '0', '0', ' ', '2', '5', '5',
        '\n'}},
      // SOI, SOF0 60000 x 60000 with three components, SOS.
      {"huge.jpg",
       {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8,  0xEA, 0x60, 0xEA, 0x60, 3,    1, 0x11, 0, 2,  0x11, 1,
        3,    0x11, 1,    0xFF, 0xDA, 0,  12, 3,    1,    0,    2,    0x11, 3, 0x11, 0, 63, 0}},
      {"huge.bmp", cat({{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0},
                        {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0, 1, 0, 24, 0},
                        std::vector<std::uint8_t>(24, 0)})},
  };
  for (const auto& [name, bytes] : files) {
    write_bytes(dir / name, bytes);
    Result<DecodedImage> decoded = decode_file(dir / name);
    ASSERT_FALSE(decoded) << name;
    EXPECT_EQ(decoded.error(), limit) << name;
  }
}

// Only regular files are read, each only up to the source limit; neither a
// named pipe nor a 100 GB file can stall or exhaust a worker.
TEST(DecodeFile, ReadsOnlyRegularFilesWithinTheSourceLimit) {
  TempDir dir;
  const fs::path huge = dir / "huge.png";
  write_bytes(huge, read_bytes(fixture_dir() / "rgb.png"));
  // The file is grown to 100 GB without writing data, so the size must be refused from metadata;
  // 1073741824 is 1 GiB.
  fs::resize_file(huge, 100'000'000'000ull);  // sparse on every file system used here
  // With no writer, opening or reading this pipe would block, so the test only finishes if the
  // path is refused; a directory instead reports the OS error text.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.png");
  struct Case {
    std::string name, error;
  };
  for (const Case& c : {
           Case{"huge.png",
                "The file is larger than the source limit: 100000000000 bytes of at most "
                "1073741824"},
           Case{"pipe.jpg", "The path is not a regular file"},
           Case{"folder.png", "Is a directory (os error 21)"},
       }) {
    const Result<DecodedImage> decoded = decode_file(dir / c.name);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// A BMP stored top-down (negative height) decodes to the same picture as the
// usual bottom-up file.
TEST(DecodeFile, DecodesTopDownBmp) {
  TempDir dir;
  std::vector<std::uint8_t> bmp = read_bytes(fixture_dir() / "rgb.bmp");
  // Reads a little-endian 32-bit field; offsets 10, 18 and 22 hold the pixel-data offset, width
  // and height of the BMP header.
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{bmp[at]} | std::uint32_t{bmp[at + 1]} << 8 |
           std::uint32_t{bmp[at + 2]} << 16 | std::uint32_t{bmp[at + 3]} << 24;
  };
  const std::uint32_t offset = le32(10);
  const std::uint32_t width = le32(18);
  const auto height = static_cast<std::int32_t>(le32(22));
  ASSERT_GT(height, 1);
  // Rows of 3-byte pixels are padded to a multiple of 4 bytes: width 5 gives 15, rounded up to 16.
  const std::size_t row = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> flipped = bmp;
  // Row y moves to row height - 1 - y, so the stored order is reversed.
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(bmp.begin() + offset + row * y, row,
                flipped.begin() + offset + row * (height - 1 - y));
  }
  // The height field is rewritten as the two's-complement negative, byte by byte little-endian.
  const std::uint32_t negative = static_cast<std::uint32_t>(-height);
  for (int i = 0; i < 4; ++i) flipped[22 + i] = static_cast<std::uint8_t>(negative >> (8 * i));
  write_bytes(dir / "top-down.bmp", flipped);

  const Result<DecodedImage> top_down = decode_file(dir / "top-down.bmp");
  const Result<DecodedImage> bottom_up = decode_file(fixture_dir() / "rgb.bmp");
  ASSERT_TRUE(top_down) << top_down.error();
  ASSERT_TRUE(bottom_up) << bottom_up.error();
  // The decoded height is positive even though the file stores a negative one, and the pixels must
  // match the bottom-up file byte for byte.
  EXPECT_EQ(top_down->raster.height, static_cast<std::uint32_t>(height));
  EXPECT_EQ(top_down->raster.pixels, bottom_up->raster.pixels);
}

// stb_image would decode any format it knows; a .bmp or .tga must hold that
// format, like every other extension.
TEST(DecodeFile, BmpAndTgaMustHoldTheirOwnFormat) {
  TempDir dir;
  struct Case {
    std::string source, named, error;
  };
  // Each fixture is renamed to an extension it does not hold; the BMP or TGA decoder must reject
  // it with the exact message.
  for (const Case& c : {
           Case{"rgb.png", "png.bmp", "Format error decoding Bmp: not a Bmp file"},
           Case{"rgb.jpg", "jpeg.bmp", "Format error decoding Bmp: not a Bmp file"},
           Case{"rgb.gif", "gif.bmp", "Format error decoding Bmp: not a Bmp file"},
           Case{"rgb.png", "png.tga", "Format error decoding Tga: not a Tga file"},
           Case{"rgb.jpg", "jpeg.tga", "Format error decoding Tga: not a Tga file"},
           Case{"rgb.bmp", "bmp.tga", "Format error decoding Tga: not a Tga file"},
           Case{"rgb.gif", "gif.tga", "Format error decoding Tga: not a Tga file"},
       }) {
    write_bytes(dir / c.named, read_bytes(fixture_dir() / c.source));
    const Result<DecodedImage> decoded = decode_file(dir / c.named);
    ASSERT_FALSE(decoded) << c.named;
    EXPECT_EQ(decoded.error(), c.error);
  }
  // The real thing still decodes, top-down and bottom-up TGA alike.
  for (const char* file : {"rgb.bmp", "rgba.tga"}) {
    EXPECT_TRUE(decode_file(fixture_dir() / file)) << file;
  }
}

// Pillow writes a progressive JPEG; its frame header is then made to announce
// a larger picture than its scans hold, so libjpeg runs out of data mid-scan
// and warns, and would fill the rest with grey.
std::vector<std::uint8_t> progressive_jpeg_announcing(const TempDir& dir, int width, int height) {
  const fs::path file = dir / "progressive.jpg";
  EXPECT_TRUE(test::run({"/usr/bin/python3",
                         ORVETH_SOURCE_DIR "/backend/tests/codec/make_progressive_jpeg.py", file}));
  std::vector<std::uint8_t> bytes = read_bytes(file);
  // at + 9 < size keeps bytes up to at + 8 readable; the walk stops at the first byte that is not
  // 0xFF.
  for (std::size_t at = 2; at + 9 < bytes.size();) {
    if (bytes[at] != 0xFF) break;
    const std::uint8_t marker = bytes[at + 1];
    const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (marker == 0xC2) {
      bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[at + 6] = static_cast<std::uint8_t>(height);
      bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[at + 8] = static_cast<std::uint8_t>(width);
      return bytes;
    }
    at += 2 + length;
  }
  // Without the frame header the bytes come back unchanged and the test is marked failed.
  ADD_FAILURE() << "no progressive frame header";
  return bytes;
}

TEST(DecodeFile, JpegDataThatEndsMidScanIsDamaged) {
  TempDir dir;
  write_bytes(dir / "short.jpg", progressive_jpeg_announcing(dir, 640, 640));
  const Result<DecodedImage> decoded = decode_file(dir / "short.jpg");
  ASSERT_FALSE(decoded);
  // The libjpeg warning about missing data must become a failure carrying its text, not a picture.
  EXPECT_EQ(decoded.error().rfind("Format error decoding Jpeg: Corrupt JPEG data", 0), 0u)
      << decoded.error();
}

// 13000 x 13000 RGB is within the raster limit, but libjpeg would keep every
// coefficient of a progressive image besides: about a gigabyte more.
TEST(DecodeFile, ProgressiveJpegWorkingMemoryStaysWithinTheLimit) {
  // 13000 * 13000 * 3 = 507000000 bytes is under 512 MiB (536870912), so only the decoder's
  // working memory can exceed the limit.
  TempDir dir;
  write_bytes(dir / "large.jpg", progressive_jpeg_announcing(dir, 13000, 13000));
  const Result<DecodedImage> decoded = decode_file(dir / "large.jpg");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "Memory limit exceeded");
}

// Plain (text) PNM files, with comments, separators in odd places and samples
// scaled from their maximum, give the pixels Pillow reads from them.
TEST(DecodeFile, PlainPnmGivesWhatPillowReads) {
  TempDir dir;
  // P1 with a comment line and a last row of digits without separators, P2 with a comment after
  // the size and maximum 15, P3 with a comment of just # and maximum 200, whose samples are scaled
  // up to 255.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"plain.pbm", "P1\n# two rows\n3 2\n0 1 0\n101"},
           {"plain.pgm", "P2 2 2 # comment\n 15\n0 15 7 8\n"},
           {"plain.ppm", "P3\n#\n2 1 200 200 0 100\n#x\n 0 50 199"},
       }) {
    SCOPED_TRACE(name);
    write_bytes(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    Result<DecodedImage> decoded = decode_file(dir / name);
    ASSERT_TRUE(decoded) << decoded.error();
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    const test::PilImage pil = test::pil_decode(dir / name);
    // Pillow reports its size as WxH, so the raster's size is formatted the same way.
    EXPECT_EQ(std::to_string(rgba.width) + "x" + std::to_string(rgba.height), pil.size);
    EXPECT_EQ(std::string(rgba.pixels.begin(), rgba.pixels.end()), pil.rgba);
  }
}

// Lossy WebP, with and without an alpha chunk, larger than one read of the
// source, carrying an ICC profile and an EXIF orientation; and an animation,
// whose first frame is the picture: the pixels Pillow reads, the profile and
// the orientation the file carries.
TEST(DecodeFile, LossyAndAnimatedWebpGiveWhatPillowReads) {
  TempDir dir;
  ASSERT_TRUE(
      test::run({"/usr/bin/python3", ORVETH_SOURCE_DIR "/backend/tests/codec/make_webp_fixtures.py",
                 dir.path()}));
  const std::vector<std::uint8_t> icc = read_bytes(dir / "profile.icc");
  struct Case {
    std::string file;
    PixelLayout layout;
    bool metadata;
  };
  // The animation carries no orientation or profile, so it must report Normal and an empty
  // profile.
  for (const Case& c : {Case{"lossy.webp", PixelLayout::Rgb8, true},
                        Case{"alpha.webp", PixelLayout::Rgba8, true},
                        Case{"animated.webp", PixelLayout::Rgb8, false}}) {
    SCOPED_TRACE(c.file);
    Result<DecodedImage> decoded = decode_file(dir / c.file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.layout, c.layout);
    EXPECT_EQ(decoded->orientation, c.metadata ? Orientation::Rotate90 : Orientation::Normal);
    EXPECT_EQ(decoded->icc_profile, c.metadata ? icc : std::vector<std::uint8_t>());
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    const test::PilImage pil = test::pil_decode(dir / c.file);
    EXPECT_EQ(std::to_string(rgba.width) + "x" + std::to_string(rgba.height), pil.size);
    // EXPECT_TRUE with == reports a mismatch without printing both pixel buffers.
    EXPECT_TRUE(std::string(rgba.pixels.begin(), rgba.pixels.end()) == pil.rgba);
  }
}

// stb_image takes a BMP or Radiance file of no pixels: an empty raster, copied
// without passing a null buffer to memcpy (UBSan checks this run).
TEST(DecodeFile, StbFormatsWithoutPixels) {
  TempDir dir;
  // The resolution line gives height 3 and width 0.
  const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 0\n";
  write_bytes(dir / "empty.hdr", std::vector<std::uint8_t>(hdr.begin(), hdr.end()));
  std::vector<std::uint8_t> bmp = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  // Width 0 and height 3 as little-endian 32-bit values, then planes 1 and 24 bits per pixel.
  for (std::uint32_t v : {0u, 3u}) bmp.insert(bmp.end(), {std::uint8_t(v), 0, 0, 0});
  bmp.insert(bmp.end(), {1, 0, 24, 0});
  // Zero-pads the header to 54 bytes, the pixel-data offset it states, with no pixel bytes.
  bmp.resize(54);
  write_bytes(dir / "empty.bmp", bmp);
  for (const char* file : {"empty.hdr", "empty.bmp"}) {
    Result<DecodedImage> decoded = decode_file(dir / file);
    ASSERT_TRUE(decoded) << file << ": " << decoded.error();
    EXPECT_EQ(decoded->raster.width, 0u) << file;
    EXPECT_TRUE(decoded->raster.pixels.empty()) << file;
  }
}

// Metadata larger than the file once inflated (a compressed XMP text chunk, an
// ICC profile that compresses well) and chunks the decoder has no use for do
// not stop a PNG that libpng and Pillow open; the profile comes out whole.
TEST(DecodeFile, PngWithLargeCompressedMetadataDecodes) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + test::quote(dir.path()) + " <<'EOF'\n"
      "import sys, zlib, struct\n"
      "from PIL import Image, PngImagePlugin\n"
      "d = sys.argv[1]\n"
      "im = Image.effect_noise((64, 64), 60).convert('RGB')\n"
      "info = PngImagePlugin.PngInfo()\n"
      "xmp = '<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">' + ''.join(\n"
      "    '<k%d>%08x</k%d>' % (i, (i * 2654435761) % 2**32, i) for i in range(3000))\n"
      "xmp += '</x:xmpmeta>'\n"
      "info.add_itxt('XML:com.adobe.xmp', xmp, zip=True)\n"
      "info.add_text('Comment', 'z' * 200000, zip=True)\n"
      "info.add(b'prVt', bytes(1000))\n"
      "im.save(d + '/xmp.png', pnginfo=info)\n"
      "icc = bytes(range(256)) * 1724\n"
      "open(d + '/profile.icc', 'wb').write(icc)\n"
      "im.save(d + '/icc.png', icc_profile=icc)\n"
      "EOF\n"}));
  const std::vector<std::uint8_t> icc = read_bytes(dir / "profile.icc");
  for (const char* file : {"xmp.png", "icc.png"}) {
    SCOPED_TRACE(file);
    // Under 64 KiB on disk, while the zTXt comment alone inflates to 200000 bytes and the profile
    // to 256 * 1724 = 441344.
    ASSERT_LT(std::filesystem::file_size(dir / file), 64u * 1024);
    Result<DecodedImage> decoded = decode_file(dir / file);
    ASSERT_TRUE(decoded) << decoded.error();
    // Compared as a std::string because == on two char pointers would compare addresses.
    const bool profiled = file == std::string("icc.png");
    EXPECT_EQ(decoded->icc_profile, profiled ? icc : std::vector<std::uint8_t>());
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    const test::PilImage pil = test::pil_decode(dir / file);
    EXPECT_EQ(std::to_string(rgba.width) + "x" + std::to_string(rgba.height), pil.size);
    EXPECT_TRUE(std::string(rgba.pixels.begin(), rgba.pixels.end()) == pil.rgba);
  }
}

// A JPEG that the caller lets shrink is decoded at the smallest DCT scale of
// 1/8 … 6/8 that keeps both sides at least the minimum (7/8 costs more than
// the full decode, so a minimum only it would meet decodes at full size): the
// pixels djpeg gives at that scale, the full size and the orientation still
// reported. The bound hears the stored size and the orientation; a bound of
// nullopt, or none, decodes at full size.
TEST(DecodeFile, JpegShrinksInItsDctAsFarAsTheCallerAllows) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + test::quote(dir.path()) + " <<'EOF'\n"
      "import subprocess, sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "noise = Image.effect_noise((401, 300), 60)\n"
      "rgb = Image.merge('RGB', (noise, Image.linear_gradient('L').resize((401, 300)),\n"
      "                          noise.transpose(Image.FLIP_TOP_BOTTOM)))\n"
      "exif = Image.Exif()\n"
      "exif[0x0112] = 6\n"
      "rgb.save(d + '/photo.jpg', quality=90, exif=exif.tobytes())\n"
      "for m in range(1, 8):\n"
      "    ppm = subprocess.run(['djpeg', '-scale', '%d/8' % m, '-ppm', d + '/photo.jpg'],\n"
      "                         check=True, capture_output=True).stdout\n"
      "    open(d + '/scaled.ppm', 'wb').write(ppm)\n"
      "    im = Image.open(d + '/scaled.ppm')\n"
      "    im.save('%s/%dx%d.png' % ((d,) + im.size))\n"
      "EOF\n"}));
  struct Case {
    std::optional<MinimumSize> least;
    std::uint32_t width, height;
  };
  // {100, 60}: 1/8 is too narrow, 2/8 gives 101x75. {102, 10}: 2/8 is one short, so 3/8. {250,
  // 188}: 4/8 is 201x150, so 5/8. {302, 10} and {10, 226}: only 7/8 would meet them, so full size.
  for (const Case& c : {Case{MinimumSize{100, 60}, 101, 75}, Case{MinimumSize{102, 10}, 151, 113},
                        Case{MinimumSize{0, 0}, 51, 38}, Case{MinimumSize{250, 188}, 251, 188},
                        Case{MinimumSize{300, 151}, 301, 225}, Case{MinimumSize{302, 10}, 401, 300},
                        Case{MinimumSize{10, 226}, 401, 300}, Case{std::nullopt, 401, 300}}) {
    SCOPED_TRACE(std::to_string(c.width) + " for " +
                 (c.least ? std::to_string(c.least->width) + "x" + std::to_string(c.least->height)
                          : "nullopt"));
    // The callback records what it receives: the stored size, not swapped for the orientation, and
    // the orientation.
    std::uint32_t heard_w = 0, heard_h = 0;
    Orientation heard = Orientation::Normal;
    Result<DecodedImage> decoded =
        decode_file(dir / "photo.jpg", [&](std::uint32_t w, std::uint32_t h, Orientation o) {
          heard_w = w;
          heard_h = h;
          heard = o;
          return c.least;
        });
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(heard_w, 401u);
    EXPECT_EQ(heard_h, 300u);
    EXPECT_EQ(heard, Orientation::Rotate90);
    EXPECT_EQ(decoded->orientation, Orientation::Rotate90);
    EXPECT_EQ(decoded->full_width, 401u);
    EXPECT_EQ(decoded->full_height, 300u);
    EXPECT_EQ(decoded->raster.width, c.width);
    EXPECT_EQ(decoded->raster.height, c.height);
    // Full-size cases have no djpeg reference, since the script writes only the 1/8 to 7/8 scales.
    if (c.width == 401) continue;
    const Raster rgba = to_rgba8(std::move(decoded->raster));
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const test::PilImage pil = test::pil_decode(dir / (size + ".png"));
    EXPECT_EQ(pil.size, size);
    EXPECT_TRUE(std::string(rgba.pixels.begin(), rgba.pixels.end()) == pil.rgba);
  }
  // Without a callback, decoding is always at full size.
  Result<DecodedImage> full = decode_file(dir / "photo.jpg");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->raster.width, 401u);
  EXPECT_EQ(full->full_width, 401u);
}

}  // namespace
}  // namespace orveth::codec
