// JPEG sources in YCbCr bound for JPEG or WebP travel as planes (no colour
// conversion, chroma filtered at its own size). Their outputs are measured
// against what the RGB path gives for the same file (decode to RGB, resize,
// turn, encode, as the pipeline does for every other source), both decoded
// by Pillow, and against a reference made by Pillow alone (full decode, Exif
// orientation applied, Lanczos in float).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/pipeline.h"
#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
#include "platform/codec/orientation.h"
#include "platform/codec/resample.h"
#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;
using test::quote;
using test::TempDir;

// Photo-like pictures in every chroma layout Pillow writes, at odd sizes,
// one stored on its side with an Exif orientation, and the sources the
// planes do not serve: grey and CMYK.
void make_photos(const fs::path& dir) {
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + quote(dir) + " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image, ImageChops, ImageDraw, ImageFilter\n"
      + test::kPhotoPython +
      "d = sys.argv[1]\n"
      "W, H = 1203, 801\n"
      "rgb = photo(W, H, (8, 32, 128, 512))\n"
      "draw = ImageDraw.Draw(rgb)\n"
      "for i in range(10):\n"
      "    x, y = 60 + i * 110, 100 + (i * 197) % 500\n"
      "    colour = (30 + i * 20, 200 - i * 12, 60 + i * 15)\n"
      "    draw.ellipse((x, y, x + 80 + i * 7, y + 60), fill=colour)\n"
      "    draw.line((0, 20 + i * 70, W, 200 + i * 50), fill=(240, 60 + i * 15, 40), width=2)\n"
      "rgb = rgb.filter(ImageFilter.GaussianBlur(0.7))\n"
      "rgb.save(d + '/s420.jpg', quality=90, subsampling=2)\n"
      "rgb.save(d + '/s422.jpg', quality=90, subsampling=1)\n"
      "rgb.crop((0, 0, 901, 601)).save(d + '/s444.jpg', quality=92, subsampling=0)\n"
      "exif = Image.Exif()\n"
      "exif[0x0112] = 6\n"
      "rgb.transpose(Image.ROTATE_90).save(d + '/turned.jpg', quality=88, subsampling=2,\n"
      "                                    exif=exif.tobytes())\n"
      "rgb.convert('L').save(d + '/grey.jpg', quality=90)\n"
      "rgb.convert('CMYK').save(d + '/cmyk.jpg', quality=90)\n"
      "EOF\n"}));
}

// What the pipeline's shrink bound asks of the decoder: at least twice the
// target in both directions.
codec::ShrinkBound twice_the_target(const OptimizeOptions& options) {
  return [options](std::uint32_t w, std::uint32_t h,
                   codec::Orientation o) -> std::optional<codec::MinimumSize> {
    const bool swapped = codec::swaps_axes(o);
    const std::optional<PixelSize> t = swapped ? resize_target(h, w, options)
                                               : resize_target(w, h, options);
    if (!t) return std::nullopt;
    return swapped ? codec::MinimumSize{2 * t->height, 2 * t->width}
                   : codec::MinimumSize{2 * t->width, 2 * t->height};
  };
}

// The RGB path's output of `source`: decoded as RGB at the same reduced
// scale, resized from the stored orientation to the transposed target,
// turned, encoded.
codec::Bytes rgb_path_output(const fs::path& source, const OptimizeOptions& options) {
  auto decoded = codec::decode_file(source, twice_the_target(options));
  EXPECT_TRUE(decoded) << decoded.error();
  const bool swapped = codec::swaps_axes(decoded->orientation);
  const std::uint32_t w = decoded->full_width, h = decoded->full_height;
  codec::Raster raster = codec::to_rgb8(std::move(decoded->raster));
  if (const auto t = resize_target(swapped ? h : w, swapped ? w : h, options)) {
    raster = swapped ? codec::resize_lanczos3(std::move(raster), t->height, t->width)
                     : codec::resize_lanczos3(std::move(raster), t->width, t->height);
  }
  raster = codec::apply_orientation(std::move(raster), decoded->orientation);
  auto bytes = options.format == OutputFormat::Jpg
                   ? codec::encode_jpeg(raster, options.quality)
                   : codec::encode_webp(codec::to_rgba8(std::move(raster)), options.quality);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : codec::Bytes{};
}

OptimizeOptions settings(OutputFormat format, std::uint8_t quality,
                         std::optional<std::uint32_t> fit) {
  OptimizeOptions options;
  options.format = format;
  options.quality = quality;
  options.resize_mode = fit ? ResizeMode::FitWithin : ResizeMode::None;
  options.max_width = fit;
  options.max_height = fit;
  return options;
}

// Runs a Python script over `args` (quoted paths), with numpy, Pillow's
// Image and ImageOps, `args` and psnr(a, b) already there, and triples(ext):
// for each triple of paths from args[i] (the planes output, the RGB path's
// output, their source), i and the three pictures in RGB, the outputs read
// from their paths plus `ext`, the source turned upright by its Exif
// orientation.
test::CommandOutput measure(const std::string& args, const std::string& script) {
  return test::capture("/usr/bin/python3 - " + args + " <<'EOF'\n"
      "import sys, math, os\n"
      "import numpy as np\n"
      "from PIL import Image, ImageOps\n"
      "def psnr(a, b):\n"
      "    d = np.asarray(a, dtype=np.float64) - np.asarray(b, dtype=np.float64)\n"
      "    m = (d * d).mean()\n"
      "    return 99.0 if m == 0 else 10 * math.log10(255 * 255 / m)\n"
      "args = sys.argv[1:]\n"
      "def triples(ext=''):\n"
      "    for i in range(0, len(args), 3):\n"
      "        new, old = (Image.open(p + ext).convert('RGB') for p in args[i:i + 2])\n"
      "        ref = ImageOps.exif_transpose(Image.open(args[i + 2])).convert('RGB')\n"
      "        yield i, new, old, ref\n"
      + script + "EOF\n");
}

FileResult process_alone(const fs::path& source, const OptimizeOptions& options) {
  OutputClaims claims;
  return process_file({source.filename().string(), source.native(), source.filename().string(),
                       "jpg", 0, 0, fs::file_size(source)},
                      options, false, claims);
}

TEST(YcbcrRoute, TheDecoderGivesPlanesOnlyForYcbcrJpegs) {
  TempDir dir;
  make_photos(dir.path());
  const codec::PlanesWanted always = [](std::uint32_t, std::uint32_t, codec::Orientation,
                                        std::span<const std::uint8_t>) {
    return codec::PlanesForm::Stored;
  };
  struct Case {
    const char* file;
    bool planes;
    std::uint32_t step_x, step_y;
  };
  for (const Case& c : {Case{"s420.jpg", true, 2, 2}, Case{"s422.jpg", true, 2, 1},
                        Case{"s444.jpg", true, 1, 1}, Case{"grey.jpg", false, 0, 0},
                        Case{"cmyk.jpg", false, 0, 0}}) {
    SCOPED_TRACE(c.file);
    auto decoded = codec::decode_file(dir / c.file, {}, always);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->planes.has_value(), c.planes);
    if (!c.planes) continue;
    EXPECT_TRUE(decoded->raster.pixels.empty());
    EXPECT_EQ(decoded->planes->y.width, decoded->full_width);
    EXPECT_EQ(decoded->planes->chroma_step_x, c.step_x);
    EXPECT_EQ(decoded->planes->chroma_step_y, c.step_y);
    EXPECT_EQ(decoded->planes->cb.width, (decoded->full_width + c.step_x - 1) / c.step_x);
    EXPECT_EQ(decoded->planes->cr.height, (decoded->full_height + c.step_y - 1) / c.step_y);
  }
  // Not wanted: RGB as before.
  auto rgb = codec::decode_file(
      dir / "s420.jpg", {},
      [](std::uint32_t, std::uint32_t, codec::Orientation, std::span<const std::uint8_t>) {
        return codec::PlanesForm::None;
      });
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_FALSE(rgb->planes.has_value());
  EXPECT_EQ(rgb->raster.layout, codec::PixelLayout::Rgb8);
}

// Chroma halved while the file is decoded, a band of rows at a time, is the
// chroma that halving the stored planes whole gives, sample for sample: in
// every layout, at odd sizes, and for a picture stored on its side.
TEST(YcbcrRoute, ChromaHalvedWhileDecodingIsTheStoredPlanesHalved) {
  TempDir dir;
  make_photos(dir.path());
  const auto asking = [](codec::PlanesForm form) -> codec::PlanesWanted {
    return [form](std::uint32_t, std::uint32_t, codec::Orientation, std::span<const std::uint8_t>) {
      return form;
    };
  };
  for (const char* file : {"s420.jpg", "s422.jpg", "s444.jpg", "turned.jpg"}) {
    SCOPED_TRACE(file);
    auto stored = codec::decode_file(dir / file, {}, asking(codec::PlanesForm::Stored));
    auto halved = codec::decode_file(dir / file, {}, asking(codec::PlanesForm::ChromaHalved));
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(halved) << halved.error();
    ASSERT_TRUE(stored->planes && halved->planes);
    const std::uint32_t w = stored->planes->y.width, h = stored->planes->y.height;
    const codec::YcbcrPlanes whole = codec::resize_planes(
        std::move(*stored->planes), w, h, codec::ChromaSampling::Half, stored->orientation);
    const codec::YcbcrPlanes& banded = *halved->planes;
    EXPECT_TRUE(banded.chroma_halved);
    EXPECT_EQ(halved->orientation, stored->orientation);
    EXPECT_EQ(banded.cb.width, (w + 1) / 2);
    EXPECT_EQ(banded.cr.height, (h + 1) / 2);
    EXPECT_EQ(banded.y.pixels, whole.y.pixels);
    EXPECT_EQ(banded.cb.pixels, whole.cb.pixels);
    EXPECT_EQ(banded.cr.pixels, whole.cr.pixels);
  }
}

// The outputs of the two paths agree (JPEG: 42 dB PSNR or more between them;
// lossy WebP: its coding noise is larger than any difference of its input, a
// ±1 level dither alone takes two q80 encodes of a photo apart to about 37
// dB, so 36 dB), neither is further from Pillow's reference than the RGB
// path's by more than 0.1 dB, and the sizes stay within 3 %.
TEST(YcbcrRoute, OutputsMatchTheRgbPath) {
  TempDir dir;
  make_photos(dir.path());
  struct Setting {
    const char* name;
    OptimizeOptions options;
  };
  OptimizeOptions exact = settings(OutputFormat::Jpg, 85, std::nullopt);
  exact.resize_mode = ResizeMode::Exact;
  exact.max_width = 500;
  exact.max_height = 333;
  const Setting settings_table[] = {
      {"email", settings(OutputFormat::Jpg, 75, 400)},
      {"web", settings(OutputFormat::Webp, 80, 480)},
      {"exact", exact},
      {"small", settings(OutputFormat::Webp, 80, 301)},
  };
  std::string pairs;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sizes;  // planes, RGB
  for (const char* file : {"s420.jpg", "s422.jpg", "s444.jpg", "turned.jpg"}) {
    for (const Setting& s : settings_table) {
      SCOPED_TRACE(std::string(file) + " " + s.name);
      const fs::path source = dir / file;
      const FileResult result = process_alone(source, s.options);
      ASSERT_TRUE(result.success) << result.error.value_or("");
      const std::string ext = s.options.format == OutputFormat::Jpg ? ".jpg" : ".webp";
      const fs::path planar = dir / (std::string(s.name) + "-planes-" + file + ext);
      fs::rename(*result.output_path, planar);
      const fs::path rgb = dir / (std::string(s.name) + "-rgb-" + file + ext);
      test::write_bytes(rgb, rgb_path_output(source, s.options));
      pairs += " " + quote(planar) + " " + quote(rgb) + " " + quote(source);
      sizes[planar.filename().string()] = {fs::file_size(planar), fs::file_size(rgb)};
    }
  }
  const test::CommandOutput measured = measure(pairs,
      "for i, new, old, ref in triples():\n"
      "    if ref.size != new.size:\n"
      "        bands = [b.convert('F').resize(new.size, Image.LANCZOS) for b in ref.split()]\n"
      "        ref = np.clip(np.stack([np.asarray(b) for b in bands], axis=-1), 0, 255)\n"
      "    name = args[i].rsplit('/', 1)[1]\n"
      "    print(name, new.size == old.size, psnr(new, old), psnr(new, ref), psnr(old, ref))\n");
  ASSERT_EQ(measured.status, 0);
  std::istringstream lines(measured.out);
  std::string name, same_size;
  double between = 0, planes_ref = 0, rgb_ref = 0;
  int count = 0;
  while (lines >> name >> same_size >> between >> planes_ref >> rgb_ref) {
    ++count;
    const auto [planes_bytes, rgb_bytes] = sizes[name];
    std::printf("%-28s %6.2f dB between, %6.2f vs %6.2f dB from the reference, bytes %.4f\n",
                name.c_str(), between, planes_ref, rgb_ref, double(planes_bytes) / rgb_bytes);
    EXPECT_EQ(same_size, "True") << name;
    EXPECT_GE(between, name.ends_with(".webp") ? 36.0 : 42.0) << name;
    EXPECT_GE(planes_ref, rgb_ref - 0.1) << name;
    EXPECT_NEAR(double(planes_bytes) / rgb_bytes, 1.0, 0.03) << name;
  }
  EXPECT_EQ(count, 16);
}

// A YCbCr JPEG bound for WebP at its own size travels as planes too, its
// chroma halved straight from the chroma planes: in every chroma layout, at
// even and odd sizes, upright and turned by Exif (orientation 6 reverses the
// stored rows, 7 both axes, so odd sides shift the encoder's pairs). At q100
// little coding noise covers a difference of the inputs: both outputs,
// decoded by dwebp, keep 42 dB PSNR or more between them (about 45 measured;
// chroma off by one luma sample along an odd reversed side gives 28 to 34),
// no more than 0.15 dB further from Pillow's decode of the source than the
// RGB path's, and no more than 1 % larger.
TEST(YcbcrRoute, OwnSizeWebpMatchesTheRgbPath) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + quote(dir.path()) + " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image, ImageDraw, ImageFilter\n"
      "d = sys.argv[1]\n"
      "base = Image.radial_gradient('L').resize((322, 242))\n"
      "rgb = Image.merge('RGB', (base, base.rotate(90), base.transpose(Image.FLIP_LEFT_RIGHT)))\n"
      "draw = ImageDraw.Draw(rgb)\n"
      "for i in range(12):\n"
      "    x, y = 7 + i * 26, (i * 53) % 200\n"
      "    draw.rectangle((x, y, x + 17, y + 31), fill=(250 - i * 20, 30 + i * 18, 90))\n"
      "    draw.line((0, 11 + i * 19, 321, 40 + i * 13), fill=(20, 90, 250 - i * 9), width=1)\n"
      "rgb = rgb.filter(ImageFilter.GaussianBlur(0.4))\n"
      "for sub, name in ((2, '420'), (1, '422'), (0, '444')):\n"
      "    for w, h in ((322, 242), (321, 241)):\n"
      "        for turn in (1, 6, 7):\n"
      "            exif = Image.Exif()\n"
      "            exif[0x0112] = turn\n"
      "            rgb.crop((0, 0, w, h)).save(f'{d}/s{name}-{w}x{h}-o{turn}.jpg', quality=92,\n"
      "                                        subsampling=sub, exif=exif.tobytes())\n"
      "EOF\n"}));
  const OptimizeOptions options = settings(OutputFormat::Webp, 100, std::nullopt);
  std::string triples;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const fs::path source = entry.path();
    SCOPED_TRACE(source.filename().string());
    const FileResult result = process_alone(source, options);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const fs::path planar = dir / ("planes-" + source.stem().string() + ".webp");
    fs::rename(*result.output_path, planar);
    const fs::path rgb = dir / ("rgb-" + source.stem().string() + ".webp");
    test::write_bytes(rgb, rgb_path_output(source, options));
    for (const fs::path& webp : {planar, rgb}) {
      ASSERT_TRUE(test::run({"/usr/bin/dwebp", "-quiet", webp.string(), "-o",
                             webp.string() + ".png"}));
    }
    triples += " " + quote(planar) + " " + quote(rgb) + " " + quote(source);
    ++files;
  }
  ASSERT_EQ(files, 18);
  const test::CommandOutput measured = measure(triples,
      "for i, new, old, ref in triples('.png'):\n"
      "    ratio = os.path.getsize(args[i]) / os.path.getsize(args[i + 1])\n"
      "    print(args[i + 2].rsplit('/', 1)[1], new.size == ref.size and old.size == ref.size,\n"
      "          psnr(new, old), psnr(new, ref), psnr(old, ref), ratio)\n");
  ASSERT_EQ(measured.status, 0);
  std::istringstream lines(measured.out);
  std::string name, same_size;
  double between = 0, planes_ref = 0, rgb_ref = 0, bytes = 0;
  int count = 0;
  while (lines >> name >> same_size >> between >> planes_ref >> rgb_ref >> bytes) {
    ++count;
    std::printf("%-24s %6.2f dB between, %6.2f vs %6.2f dB from the source, bytes %.4f\n",
                name.c_str(), between, planes_ref, rgb_ref, bytes);
    EXPECT_EQ(same_size, "True") << name;
    EXPECT_GE(between, 42.0) << name;
    EXPECT_GE(planes_ref, rgb_ref - 0.15) << name;
    EXPECT_LE(bytes, 1.01) << name;
  }
  EXPECT_EQ(count, 18);
}

// Failures read as on the RGB path: an empty target fails in the encoder
// with the same text for a JPEG source as for a PNG source of the same size.
TEST(YcbcrRoute, FailuresReadAsOnTheRgbPath) {
  TempDir dir;
  make_photos(dir.path());
  ASSERT_TRUE(test::run({"/usr/bin/python3", "-c",
                         "from PIL import Image; import sys; "
                         "Image.open(sys.argv[1]).save(sys.argv[2])",
                         (dir / "s420.jpg").string(), (dir / "s420.png").string()}));
  for (const OutputFormat format : {OutputFormat::Jpg, OutputFormat::Webp}) {
    OptimizeOptions options = settings(format, 80, std::nullopt);
    options.resize_mode = ResizeMode::Exact;
    options.max_width = 0;
    const FileResult from_jpeg = process_alone(dir / "s420.jpg", options);
    const FileResult from_png = process_alone(dir / "s420.png", options);
    EXPECT_FALSE(from_jpeg.success);
    ASSERT_TRUE(from_png.error.has_value());
    EXPECT_EQ(from_jpeg.error, from_png.error);
  }
}

}  // namespace
}  // namespace orveth
