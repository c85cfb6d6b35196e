/*
 * Tests format guessing from a file's first bytes and the dimension probe read_dimensions. The
 * probe is run on files built here from header bytes, on 5 x 3 fixtures, and on damaged or
 * misleading files. Several tests check that the probe and decode_file agree on the size, or agree
 * in refusing the file. Files are written into a TempDir per test. The helpers text and
 * jpeg_with_frame_at build the byte inputs.
 */
#include "platform/codec/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/test_support.h"
#include "test_files.h"

namespace orveth::codec {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using testing::fixture_dir;
using B = std::vector<std::uint8_t>;

// The literal's bytes, embedded zeros included.
template <std::size_t N>
B text(const char (&s)[N]) {
  // N - 1 drops only the literal's terminating zero, so text("BM6\0") is the four bytes B, M, 6,
  // 0.
  return B(s, s + N - 1);
}

TEST(GuessFormat, MatchesTheSignatureTable) {
  struct Case {
    B head;
    std::optional<ImageFormat> format;
  };
  // Near misses that share a prefix with a real signature (RIFF with WAVE, ftyp with heic, P9)
  // must give no format, and so must an empty head.
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::Jpeg},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ImageFormat::Png},
      {text("RIFF\x10\0\0\0WEBPVP8 "), ImageFormat::Webp},
      {text("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
      {text("GIF87a"), ImageFormat::Gif},
      {text("GIF89a"), ImageFormat::Gif},
      {{'I', 'I', '*', 0}, ImageFormat::Tiff},
      {{'M', 'M', 0, '*'}, ImageFormat::Tiff},
      {text("BM6\0"), ImageFormat::Bmp},
      {text("qoif"), ImageFormat::Qoi},
      {text("farbfeld"), ImageFormat::Farbfeld},
      {{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, ImageFormat::Avif},
      {{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 's'}, ImageFormat::Avif},
      {{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, std::nullopt},
      {text("DDS |"), ImageFormat::Dds},
      {text("#?RADIANCE\n"), ImageFormat::Hdr},
      {text("P6\n"), ImageFormat::Pnm},
      {text("P7\nWIDTH"), ImageFormat::Pnm},
      {text("P9\n"), std::nullopt},
      {{0, 0, 1, 0, 1, 0}, ImageFormat::Ico},
      {{0x76, 0x2F, 0x31, 0x01}, ImageFormat::OpenExr},
      {text("hello, world"), std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The head is printed as text so a failing case can be identified.
    EXPECT_EQ(guess_format(c.head), c.format) << std::string(c.head.begin(), c.head.end());
  }
}

TEST(ReadDimensions, ReadsEveryFormatFromItsHeader) {
  TempDir dir;
  // Formats we have no decoder for still have a dimension reader.
  B dds = text("DDS ");
  // Little-endian header fields after the magic. The header is then padded to 128 bytes, which is
  // the 4-byte magic plus the 124 the size field states.
  for (std::uint32_t v : {124u, 0x1007u, 21u, 34u}) {  // size, flags, height, width
    for (int i = 0; i < 4; ++i) dds.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  dds.resize(128);
  write_bytes(dir / "t.dds", dds);
  // OpenEXR magic and version 2, followed by a single dataWindow attribute of type box2i with a
  // 16-byte value.
  B exr = {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0};
  const B attr = text("dataWindow\0box2i\0\x10\0\0\0");
  exr.insert(exr.end(), attr.begin(), attr.end());
  // The expected size is xMax - xMin + 1 = 40 - (-2) + 1 = 43 by yMax - yMin + 1 = 12 - 3 + 1 =
  // 10.
  for (std::int32_t v : {-2, 3, 40, 12}) {  // xMin, yMin, xMax, yMax
    for (int i = 0; i < 4; ++i)
      exr.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  // An empty attribute name ends the header.
  exr.push_back(0);
  write_bytes(dir / "t.exr", exr);
  // The smallest extended WebP header: 30 bytes, canvas 1000 x 70000.
  write_bytes(dir / "t.webp",
              text("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\xE7\x03\0\x6F\x11\x01"));

  struct Case {
    std::filesystem::path path;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {dir / "t.dds", 34, 21},
      {dir / "t.exr", 43, 10},
      {dir / "t.webp", 1000, 70000},
  };
  for (const Case& c : cases) {
    // No extension hint, so the format must come from the content alone.
    Result<Dimensions> d = read_dimensions(c.path, std::nullopt);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, c.width) << c.path;
    EXPECT_EQ(d->height, c.height) << c.path;
  }
  for (const char* file :
       {"rgb.jpg", "orientation6.jpg", "rgba.png", "rgba.webp", "rgb.webp", "orientation6.webp",
        "rgb.gif", "rgba.tiff", "rgb.bmp", "rgba.tga", "rgb.ppm", "bits.pbm", "rgba.pam",
        "rgba.qoi", "rgba.ff", "grey.hdr", "rgba.ico"}) {
    const std::filesystem::path path = fixture_dir() / file;
    // The hint is the extension without its dot, for example "jpg" for ".jpg".
    Result<Dimensions> d =
        read_dimensions(path, format_from_extension(path.extension().string().substr(1)));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 5u) << file;
    EXPECT_EQ(d->height, 3u) << file;
  }
}

TEST(ReadDimensions, ContentWinsOverTheExtensionAndPixelsAreNeverDecoded) {
  TempDir dir;
  write_bytes(dir / "gif.png", read_bytes(fixture_dir() / "rgb.gif"));
  // The bytes are a GIF while the hint says PNG; the expected width of 5 shows the content is what
  // gets read.
  Result<Dimensions> gif = read_dimensions(dir / "gif.png", ImageFormat::Png);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->width, 5u);

  B png = read_bytes(fixture_dir() / "rgba.png");
  // Byte 33 is where IHDR ends: 8 signature bytes plus 4 length, 4 type, 13 data and 4 CRC bytes.
  // Only the header survives, so success means no pixel data was read.
  for (std::size_t i = 33; i < png.size(); ++i) png[i] = 0xEE;  // everything after IHDR
  write_bytes(dir / "garbage.png", png);
  Result<Dimensions> garbage = read_dimensions(dir / "garbage.png", ImageFormat::Png);
  ASSERT_TRUE(garbage) << garbage.error();
  EXPECT_EQ(garbage->width, 5u);
  EXPECT_EQ(garbage->height, 3u);
}

// A copy of the 5x3 JPEG fixture with an APP15 segment inserted after SOI that
// moves the frame header to `sof_at`.
B jpeg_with_frame_at(std::size_t sof_at) {
  const B jpeg = read_bytes(fixture_dir() / "rgb.jpg");
  std::size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // Precondition: sof_at must be more than sof + 2, and the result must fit the 16-bit length
  // field. The fixture's SOF0 lands at 4 + length + (sof - 2), which equals sof_at.
  const std::size_t length = sof_at - sof - 2;  // the segment's length field counts itself
  // SOI, the APP15 marker and length, filler, then the fixture after its SOI.
  B out(4 + length + jpeg.size() - 2, 0xAB);
  const std::uint8_t head[] = {0xFF,
                               0xD8,
                               0xFF,
                               0xEF,
                               static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length & 0xFF)};
  std::copy(std::begin(head), std::end(head), out.begin());
  std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 4 + static_cast<std::ptrdiff_t>(length));
  return out;
}

TEST(ReadDimensions, HeadersBeyondTheFirstReadAndAcrossItsEdge) {
  TempDir dir;
  struct Case {
    std::string name;
    B bytes;
  };
  const Case cases[] = {
      {"far.jpg", jpeg_with_frame_at(20000)},
      {"edge.jpg", jpeg_with_frame_at(4090)},  // the frame header straddles 4096
      {"exact.jpg", jpeg_with_frame_at(4096 - 9)},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    Result<Dimensions> d = read_dimensions(dir / c.name, ImageFormat::Jpeg);
    ASSERT_TRUE(d) << c.name << ": " << d.error();
    EXPECT_EQ(d->width, 5u) << c.name;
    EXPECT_EQ(d->height, 3u) << c.name;
  }

  // Cut inside the frame header, or inside a PNG's IHDR: damaged, not garbage.
  const B edge = jpeg_with_frame_at(4090);
  // The file stops at 4095 bytes, so the frame header at 4090 is missing its height and width.
  write_bytes(dir / "cut.jpg", B(edge.begin(), edge.begin() + 4095));
  const B png = read_bytes(fixture_dir() / "rgba.png");
  // Twenty bytes end just after IHDR's width field, so the height is missing.
  write_bytes(dir / "cut.png", B(png.begin(), png.begin() + 20));
  EXPECT_EQ(read_dimensions(dir / "cut.jpg", ImageFormat::Jpeg).error(),
            "Cannot read dimensions of " + (dir / "cut.jpg").string() +
                ": Format error decoding Jpeg: invalid header");
  EXPECT_EQ(read_dimensions(dir / "cut.png", ImageFormat::Png).error(),
            "Cannot read dimensions of " + (dir / "cut.png").string() +
                ": Format error decoding Png: invalid header");
}

TEST(ReadDimensions, FailuresCarryThePathAndTheCause) {
  TempDir dir;
  write_bytes(dir / "empty.png", {});
  write_bytes(dir / "notes.txt", text("just some text, nothing more"));
  write_bytes(dir / "photo.avif",
              B{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0});
  const std::string d = dir.path().string();
  struct Case {
    std::string name;
    std::optional<ImageFormat> by_extension;
    std::string error;
  };
  // An empty name makes the path the directory itself, which fails while guessing the format. The
  // empty file fails as a damaged PNG when hinted and as an unknown format when not. The AVIF file
  // has a valid brand but nothing after it.
  const Case cases[] = {
      {"missing.png", ImageFormat::Png,
       "Cannot open " + d + "/missing.png: No such file or directory (os error 2)"},
      {"", ImageFormat::Png, "Cannot guess format for " + d + "/: Is a directory (os error 21)"},
      {"empty.png", ImageFormat::Png,
       "Cannot read dimensions of " + d + "/empty.png: Format error decoding Png: invalid header"},
      {"empty.png", std::nullopt,
       "Cannot read dimensions of " + d + "/empty.png: The image format could not be determined"},
      {"notes.txt", std::nullopt,
       "Cannot read dimensions of " + d + "/notes.txt: The image format could not be determined"},
      {"photo.avif", ImageFormat::Avif,
       "Cannot read dimensions of " + d + "/photo.avif: Format error decoding Avif: Truncated data"},
  };
  for (const Case& c : cases) {
    Result<Dimensions> dims = read_dimensions(dir / c.name, c.by_extension);
    ASSERT_FALSE(dims) << c.name;
    EXPECT_EQ(dims.error(), c.error);
  }
}

// A still WebP whose VP8X canvas (1029 x 3) is not its bitstream's size (5 x 3)
// is damaged for the probe and the decoder alike, lossy or lossless; the same
// files with their canvas intact are read as 5 x 3.
TEST(ReadDimensions, WebpCanvasThatDisagreesWithItsBitstreamIsDamaged) {
  TempDir dir;
  // Pillow writes each file with Exif so that the extended VP8X header is used, which the assert
  // checks. Bytes 24 to 26 hold the canvas width minus one, little-endian, so writing 1028 gives a
  // canvas 1029 wide.
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + test::quote(dir.path()) + " <<'EOF'\n"
                        "import sys\n"
                        "from PIL import Image\n"
                        "d = sys.argv[1]\n"
                        "exif = Image.Exif()\n"
                        "exif[0x010F] = 'camera'\n"
                        "im = Image.linear_gradient('L').resize((5, 3)).convert('RGB')\n"
                        "for name, lossless in (('lossy', False), ('lossless', True)):\n"
                        "    im.save(d + '/' + name + '.webp', lossless=lossless, exif=exif)\n"
                        "    data = bytearray(open(d + '/' + name + '.webp', 'rb').read())\n"
                        "    assert data[12:16] == b'VP8X'\n"
                        "    data[24:27] = (1028).to_bytes(3, 'little')\n"
                        "    open(d + '/' + name + '-canvas.webp', 'wb').write(data)\n"
                        "EOF\n"}));
  for (const char* name : {"lossy", "lossless"}) {
    SCOPED_TRACE(name);
    const auto intact = dir / (std::string(name) + ".webp");
    Result<Dimensions> dims = read_dimensions(intact, ImageFormat::Webp);
    ASSERT_TRUE(dims) << dims.error();
    EXPECT_EQ(dims->width, 5u);
    EXPECT_EQ(dims->height, 3u);
    ASSERT_TRUE(decode_file(intact));

    const auto mismatch = dir / (std::string(name) + "-canvas.webp");
    EXPECT_EQ(read_dimensions(mismatch, ImageFormat::Webp).error(),
              "Cannot read dimensions of " + mismatch.string() +
                  ": Format error decoding WebP: invalid header");
    // The decoder's message names the mismatch, while the probe reports an invalid header.
    Result<DecodedImage> decoded = decode_file(mismatch);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(),
              "Format error decoding WebP: the canvas size differs from the image's");
    // libwebp's own decoder refuses the file too.
    EXPECT_NE(test::capture("dwebp " + test::quote(mismatch) + " -o /dev/null 2>/dev/null").status,
              0);
  }
}

// A TIFF directory that names its width twice (5, then 60): libtiff keeps the
// first entry and ignores the repeat, and the probe must read what the decoder
// will decode.
TEST(ReadDimensions, TiffRepeatedTagCountsAsItsFirstEntry) {
  // Builds one 12-byte little-endian TIFF directory entry with a count of 1 and the value in the
  // entry's own value field. The low bytes come first, so a SHORT (type 3) value reads correctly
  // too.
  auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    return B{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
             static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0,
             static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  };
  // The tags are width, height, bits per sample, compression, photometric, strip offset, samples
  // per pixel, rows per strip and strip byte count (15 = 5 * 3). The last entry repeats the width
  // tag with 60, out of tag order.
  const std::vector<B> entries = {
      entry(256, 4, 5),   entry(257, 4, 3),  entry(258, 3, 8),   entry(259, 3, 1),
      entry(262, 3, 1),   entry(273, 4, 0),  entry(277, 3, 1),   entry(278, 4, 3),
      entry(279, 4, 15),  entry(256, 4, 60),
  };
  // Little-endian header with the directory at offset 8, followed by the directory's entry count.
  B tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(entries.size()), 0};
  for (const B& e : entries) tiff.insert(tiff.end(), e.begin(), e.end());
  // A zero next-directory offset marks this as the only directory.
  tiff.insert(tiff.end(), {0, 0, 0, 0});
  const std::size_t pixels_at = tiff.size();
  // Patches the low byte of entry 5's value (tag 273). Its value sits 8 bytes into the entry.
  // pixels_at is 8 + 2 + 120 + 4 = 134, so one byte is enough.
  tiff[8 + 2 + 5 * 12 + 8] = static_cast<std::uint8_t>(pixels_at);  // the strip's offset
  for (int i = 0; i < 15; ++i) tiff.push_back(static_cast<std::uint8_t>(i * 17));

  TempDir dir;
  write_bytes(dir / "repeat.tif", tiff);
  Result<Dimensions> dims = read_dimensions(dir / "repeat.tif", ImageFormat::Tiff);
  ASSERT_TRUE(dims) << dims.error();
  EXPECT_EQ(dims->width, 5u);
  EXPECT_EQ(dims->height, 3u);
  Result<DecodedImage> decoded = decode_file(dir / "repeat.tif");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->raster.width, 5u);
  EXPECT_EQ(decoded->raster.height, 3u);
}

// An icon's directory bytes are hints: the size is the one inside the entry
// the decoder takes, its bitmap header or its PNG's IHDR.
TEST(ReadDimensions, IcoSizeComesFromTheEntryNotTheDirectory) {
  TempDir dir;
  for (const char* name : {"rgba.ico", "rgb.ico"}) {  // a PNG inside, a bitmap inside
    SCOPED_TRACE(name);
    B ico = read_bytes(fixture_dir() / name);
    // Bytes 6 and 7 are the width and height of the first entry in the icon directory, just after
    // its 6-byte header.
    ico[6] = 40;  // the directory says 40 x 12
    ico[7] = 12;
    write_bytes(dir / name, ico);
    Result<Dimensions> dims = read_dimensions(dir / name, ImageFormat::Ico);
    ASSERT_TRUE(dims) << dims.error();
    EXPECT_EQ(dims->width, 5u);
    EXPECT_EQ(dims->height, 3u);
    Result<DecodedImage> decoded = decode_file(dir / name);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.width, 5u);
    EXPECT_EQ(decoded->raster.height, 3u);
  }
}

// A GIF whose logical screen names a zero side takes that side from its first
// frame, in the probe and the decoder alike.
TEST(ReadDimensions, GifZeroScreenSideComesFromTheFirstFrame) {
  TempDir dir;
  const B gif = read_bytes(fixture_dir() / "rgb.gif");
  struct Case {
    const char* name;
    std::size_t zeroed;  // offset of the screen field set to 0
  };
  // The GIF logical screen width is the little-endian pair at bytes 6 and 7, and the height is at
  // bytes 8 and 9.
  for (const Case& c : {Case{"no-width.gif", 6}, Case{"no-height.gif", 8}}) {
    SCOPED_TRACE(c.name);
    B bytes = gif;
    bytes[c.zeroed] = 0;
    bytes[c.zeroed + 1] = 0;
    write_bytes(dir / c.name, bytes);
    Result<Dimensions> dims = read_dimensions(dir / c.name, ImageFormat::Gif);
    ASSERT_TRUE(dims) << dims.error();
    EXPECT_EQ(dims->width, 5u);
    EXPECT_EQ(dims->height, 3u);
    Result<DecodedImage> decoded = decode_file(dir / c.name);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.width, 5u);
    EXPECT_EQ(decoded->raster.height, 3u);
  }
}

}  // namespace
}  // namespace orveth::codec
