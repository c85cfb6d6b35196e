// AVIF sources made by avifenc from Pillow's pictures, decoded by us and
// compared with what avifdec (libavif's own tool) writes for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codec/colour_profile.h"
#include "platform/codec/decode.h"
#include "platform/codec/probe.h"
#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::TempDir;

// Pictures with detail in every channel, the AVIF files avifenc makes of
// them, and avifdec's PNG of each (*.avif.png).
const TempDir& sources() {
  static const TempDir dir;
  static const bool made = test::run({"/bin/sh", "-c", "cd " + test::quote(dir.path()) + " && /usr/bin/python3 - <<'EOF'\n"
      "from PIL import Image, ImageCms\n"
      "import shutil, struct\n"
      "w, h = 64, 48\n"
      "noise = Image.effect_noise((w, h), 60)\n"
      "rgb = Image.merge('RGB', (Image.linear_gradient('L').resize((w, h)), noise,\n"
      "                          Image.radial_gradient('L').resize((w, h))))\n"
      "rgb.save('rgb.png')\n"
      "rgba = rgb.copy(); rgba.putalpha(Image.linear_gradient('L').rotate(90).resize((w, h)))\n"
      "rgba.save('rgba.png')\n"
      "Image.merge('RGB', (noise, noise, noise)).save('grey.png')\n"
      "rgb.transpose(Image.ROTATE_180).save('second.png')\n"
      "shutil.copy('/usr/share/color/icc/compatibleWithAdobeRGB1998.icc', 'adobe.icc')\n"
      "EOF\n"
      "set -e\n"
      "enc() { out=$1; shift; avifenc -s 10 \"$@\" \"$out\" >/dev/null; }\n"
      "enc rgb8-420.avif -y 420 --min 10 --max 10 rgb.png\n"
      "enc rgb10-422.avif -d 10 -y 422 --min 10 --max 10 rgb.png\n"
      "enc rgb12-444.avif -d 12 -y 444 --min 10 --max 10 rgb.png\n"
      "enc grey8-400.avif -y 400 --min 10 --max 10 grey.png\n"
      "enc grey10-400.avif -d 10 -y 400 -r limited --min 10 --max 10 grey.png\n"
      "enc alpha8.avif -y 444 --min 10 --max 10 rgba.png\n"
      "enc alpha10.avif -d 10 -y 420 --min 10 --max 10 rgba.png\n"
      "enc adobe.avif --icc adobe.icc --min 10 --max 10 rgb.png\n"
      "enc p3.avif --cicp 12/13/1 --min 10 --max 10 rgb.png\n"
      "enc sequence.avif --min 10 --max 10 rgb.png second.png\n"
      "for turn in 0 1 2 3; do\n"
      "  enc irot$turn.avif -l --irot $turn rgb.png\n"
      "  for mode in 0 1; do enc irot$turn-imir$mode.avif -l --irot $turn --imir $mode rgb.png; done\n"
      "done\n"
      "for f in *.avif; do avifdec \"$f\" \"$f.png\" >/dev/null; done\n"});
  if (!made) ADD_FAILURE() << "the AVIF sources could not be made";
  return dir;
}

int max_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) -
                                     static_cast<unsigned char>(b[i])));
  }
  return worst;
}

std::string rgba_text(Raster raster) {
  const Raster rgba = to_rgba8(std::move(raster));
  return std::string(rgba.pixels.begin(), rgba.pixels.end());
}

// Bit depths, chroma layouts, alpha, a tagged profile and nclx colour, and a
// sequence, of which the first frame is the picture: the stored pixels are
// avifdec's (16-bit ones within a level: Pillow drops the low byte where we
// round), in a layout of the source's depth and channels.
TEST(DecodeAvif, GivesThePixelsAvifdecGives) {
  const TempDir& dir = sources();
  struct Case {
    const char* file;
    PixelLayout layout;
  };
  for (const Case& c : {Case{"rgb8-420.avif", PixelLayout::Rgb8},
                        Case{"rgb10-422.avif", PixelLayout::Rgb16},
                        Case{"rgb12-444.avif", PixelLayout::Rgb16},
                        Case{"grey8-400.avif", PixelLayout::L8},
                        Case{"grey10-400.avif", PixelLayout::L16},
                        Case{"alpha8.avif", PixelLayout::Rgba8},
                        Case{"alpha10.avif", PixelLayout::Rgba16},
                        Case{"adobe.avif", PixelLayout::Rgb8},
                        Case{"p3.avif", PixelLayout::Rgb8},
                        // avifenc gives a sequence an (opaque) alpha track
                        Case{"sequence.avif", PixelLayout::Rgba8}}) {
    SCOPED_TRACE(c.file);
    Result<DecodedImage> decoded = decode_file(dir / c.file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->raster.layout, c.layout);
    EXPECT_EQ(decoded->orientation, Orientation::Normal);
    const test::PilImage reference = test::pil_decode(dir / (std::string(c.file) + ".png"));
    EXPECT_EQ(std::to_string(decoded->raster.width) + "x" + std::to_string(decoded->raster.height),
              reference.size);
    EXPECT_LE(max_difference(rgba_text(std::move(decoded->raster)), reference.rgba), 1);
  }
}

// The ICC profile comes with the pixels as it was embedded; Display P3 given
// as nclx becomes a profile that maps P3 colours to sRGB as the two spaces'
// standard matrices do (expected values: sRGB curve, the D65 P3-to-sRGB
// matrix, worked out by hand) and leaves grey alone.
TEST(DecodeAvif, ColourInformationBecomesTheProfile) {
  const TempDir& dir = sources();
  Result<DecodedImage> adobe = decode_file(dir / "adobe.avif");
  ASSERT_TRUE(adobe) << adobe.error();
  EXPECT_EQ(adobe->icc_profile, test::read_bytes(dir / "adobe.icc"));

  Result<DecodedImage> p3 = decode_file(dir / "p3.avif");
  ASSERT_TRUE(p3) << p3.error();
  ASSERT_FALSE(p3->icc_profile.empty());
  const Raster probe{3, 1, PixelLayout::Rgb8, {128, 200, 128, 200, 60, 90, 128, 128, 128}};
  const Raster srgb = to_srgb(probe, p3->icc_profile);
  const int expected[9] = {103, 202, 120, 218, 42, 88, 128, 128, 128};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(srgb.pixels[i], expected[i], 2) << i;

  Result<DecodedImage> plain = decode_file(dir / "rgb8-420.avif");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(plain->icc_profile.empty());
}

// Lossless files whose 'irot'/'imir' ask for every turn and flip: turned
// upright, the picture is the source PNG turned as the properties say
// (Pillow's transpose: a counter-clockwise turn, then the flip).
TEST(DecodeAvif, RotationAndMirrorShowLikeTheirProperties) {
  const TempDir& dir = sources();
  TempDir expected;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "cd " + test::quote(expected.path()) + " && /usr/bin/python3 - " + test::quote(dir / "rgb.png") +
      " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image\n"
      "src = Image.open(sys.argv[1]).convert('RGB')\n"
      "turns = [None, Image.ROTATE_90, Image.ROTATE_180, Image.ROTATE_270]\n"
      "flips = [Image.FLIP_TOP_BOTTOM, Image.FLIP_LEFT_RIGHT]\n"
      "for t in range(4):\n"
      "    turned = src.transpose(turns[t]) if turns[t] is not None else src\n"
      "    turned.save(f'irot{t}.png')\n"
      "    for m in range(2):\n"
      "        turned.transpose(flips[m]).save(f'irot{t}-imir{m}.png')\n"
      "EOF\n"}));
  for (const char* name : {"irot0", "irot1", "irot2", "irot3", "irot0-imir0", "irot0-imir1",
                           "irot1-imir0", "irot1-imir1", "irot2-imir0", "irot2-imir1",
                           "irot3-imir0", "irot3-imir1"}) {
    SCOPED_TRACE(name);
    Result<DecodedImage> decoded = decode_file(dir / (std::string(name) + ".avif"));
    ASSERT_TRUE(decoded) << decoded.error();
    const Raster upright = apply_orientation(std::move(decoded->raster), decoded->orientation);
    const test::PilImage reference = test::pil_decode(expected / (std::string(name) + ".png"));
    EXPECT_EQ(std::to_string(upright.width) + "x" + std::to_string(upright.height), reference.size);
    EXPECT_LE(max_difference(rgba_text(upright), reference.rgba), 1);
  }
}

// A file cut short, one with its AV1 payload's start overwritten, and one whose
// header announces more pixels than the decoding limit allows (refused before
// the AV1 decoder runs, so the payload of a small picture behind it does not
// matter): each fails alone with its description.
TEST(DecodeAvif, DamagedAndOversizedFilesFailWithTheirReason) {
  const TempDir& dir = sources();
  TempDir bad;
  std::vector<std::uint8_t> bytes = test::read_bytes(dir / "rgb8-420.avif");
  ASSERT_GT(bytes.size(), 400u);
  test::write_bytes(bad / "cut.avif", std::span(bytes).first(bytes.size() / 2));
  // The AV1 payload's first bytes (its OBU headers) overwritten.
  std::vector<std::uint8_t> garbled = bytes;
  const std::size_t mdat = std::string(bytes.begin(), bytes.end()).find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  std::fill_n(garbled.begin() + static_cast<std::ptrdiff_t>(mdat) + 4, 64, 0xFF);
  test::write_bytes(bad / "garbled.avif", garbled);
  // 'ispe': a four-byte version and flags, then width and height.
  std::vector<std::uint8_t> huge = bytes;
  const std::string text(huge.begin(), huge.end());
  const std::size_t ispe = text.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  for (std::size_t i : {ispe + 8, ispe + 12}) {
    const std::uint8_t side[4] = {0, 0, 0x3E, 0x80};  // 16000
    std::copy(side, side + 4, huge.begin() + static_cast<std::ptrdiff_t>(i));
  }
  test::write_bytes(bad / "huge.avif", huge);

  for (const char* file : {"cut.avif", "garbled.avif"}) {
    Result<DecodedImage> decoded = decode_file(bad / file);
    ASSERT_FALSE(decoded) << file;
    EXPECT_EQ(decoded.error().rfind("Format error decoding Avif: ", 0), 0u) << decoded.error();
  }
  Result<DecodedImage> oversized = decode_file(bad / "huge.avif");
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), "Memory limit exceeded");

  // The header still gives its size to the list, without decoding.
  Result<Dimensions> dims = read_dimensions(bad / "huge.avif", ImageFormat::Avif);
  ASSERT_TRUE(dims) << dims.error();
  EXPECT_EQ(dims->width, 16000u);
  EXPECT_EQ(dims->height, 16000u);
}

// The list's dimensions come from the container: a still image, a sequence
// and a rotated one (its stored size, as for a JPEG's EXIF orientation).
TEST(DecodeAvif, ProbeReadsTheSizeFromTheContainer) {
  const TempDir& dir = sources();
  for (const char* file : {"rgb8-420.avif", "sequence.avif", "irot1.avif"}) {
    Result<Dimensions> dims = read_dimensions(dir / file, std::nullopt);
    ASSERT_TRUE(dims) << dims.error();
    EXPECT_EQ(dims->width, 64u) << file;
    EXPECT_EQ(dims->height, 48u) << file;
  }
}

}  // namespace
}  // namespace orveth::codec
