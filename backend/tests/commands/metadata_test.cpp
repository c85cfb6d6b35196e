// Metadata through process_file, read back by exiftool and Pillow. With
// strip_metadata off the source's EXIF, XMP and profile reach every output
// format, adjusted to the upright output, and the pixels keep the profile's
// colours; with it on (the default) nothing of them is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/script_fixtures.h"
#include "lib/json.h"
#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// The sources of make_metadata_fixtures.py.
class MetadataFixtures : public test::ScriptFixtures<MetadataFixtures> {
 public:
  static constexpr const char* kScript = "make_metadata_fixtures.py";

 protected:
  static fs::path optimize(const std::string& name, OutputFormat format, bool strip) {
    OptimizeOptions options;
    options.format = format;
    options.quality = 90;
    options.png_opt_level = PngOptLevel::Fast;
    options.strip_metadata = strip;
    return ScriptFixtures::optimize(name, options);
  }

  // exiftool's reading of `path`: group-qualified tag names, numeric values.
  static Json tags(const fs::path& path) {
    const test::CommandOutput out = test::capture("exiftool -j -n -G1 " + test::quote(path));
    EXPECT_EQ(out.status, 0) << path;
    Result<Json> json = parse_json(out.out);
    EXPECT_TRUE(json.ok() && json->is_array() && json->size() == 1) << out.out;
    return json.ok() && json->is_array() && json->size() == 1 ? (*json)[0] : Json::object();
  }

  // The embedded profile as exiftool extracts it (empty when there is none).
  static std::string icc(const fs::path& path) {
    return test::capture("exiftool -b -ICC_Profile " + test::quote(path)).out;
  }
};

constexpr OutputFormat kTargets[] = {OutputFormat::Jpg, OutputFormat::Png, OutputFormat::Webp};

TEST_F(MetadataFixtures, KeptMetadataReachesEveryTargetAdjustedToTheUprightOutput) {
  const std::string profile = read_file(dir() / "photo.icc");
  ASSERT_GT(profile.size(), 128u);
  for (const std::string source : {"photo.jpg", "photo.png", "photo.webp"}) {
    for (const OutputFormat target : kTargets) {
      SCOPED_TRACE(source + " -> " + std::string(to_string(target)));
      const fs::path out = optimize(source, target, false);
      const Json t = tags(out);
      EXPECT_EQ(t.value("IFD0:Make", ""), "Canon");
      EXPECT_EQ(t.value("IFD0:Model", ""), "EOS R5");
      EXPECT_EQ(t.value("ExifIFD:DateTimeOriginal", ""), "2020:01:02 03:04:05");
      EXPECT_EQ(t.value("IFD0:Copyright", ""), "Jo Example");
      EXPECT_DOUBLE_EQ(t.value("GPS:GPSLatitude", 0.0), 48.5);
      EXPECT_DOUBLE_EQ(t.value("GPS:GPSLongitude", 0.0), 2.25);
      // Stored 64 x 48 and shown turned: the output is upright 48 x 64.
      EXPECT_EQ(t.value("IFD0:Orientation", 0), 1);
      EXPECT_EQ(t.value("ExifIFD:ExifImageWidth", 0), 48);
      EXPECT_EQ(t.value("ExifIFD:ExifImageHeight", 0), 64);
      EXPECT_EQ(t.value("IFD0:ImageWidth", 0), 48);
      EXPECT_EQ(t.value("IFD0:ImageHeight", 0), 64);
      EXPECT_FALSE(t.contains("IFD1:ThumbnailImage"));
      EXPECT_FALSE(t.contains("IFD1:ThumbnailOffset"));
      EXPECT_EQ(t.value("XMP-dc:Subject", Json::array()), Json::array({"alpha", "beta"}));
      EXPECT_EQ(t.value("XMP-tiff:Orientation", 0), 1);
      EXPECT_EQ(t.value("XMP-exif:ExifImageWidth", 0), 48);
      EXPECT_EQ(icc(out), profile);
      // The source's IFD0 ImageWidth/ImageHeight are kept: exiftool calls them
      // unusual in a JPEG, a minor remark; anything worse fails.
      const std::string checked =
          test::capture("exiftool -validate -warning -a -s3 " + test::quote(out)).out;
      EXPECT_TRUE(checked.starts_with("OK\n") || checked.find("(all minor)\n") != std::string::npos)
          << checked;
      std::size_t line = checked.find('\n');
      while (line != std::string::npos && line + 1 < checked.size()) {
        EXPECT_EQ(checked.compare(line + 1, 8, "[minor] "), 0) << checked;
        line = checked.find('\n', line + 1);
      }
    }
  }
}

TEST_F(MetadataFixtures, KeptProfileLeavesThePixelsUnconverted) {
  // PNG output is lossless: its pixels are the source's as Pillow decodes
  // them without colour management, turned upright. Converted to sRGB they
  // would move far more than a level (the colours are saturated).
  for (const std::string source : {"photo.jpg", "photo.png", "photo.webp"}) {
    SCOPED_TRACE(source);
    const std::string expected = read_file(dir() / (source + ".ref"));
    const test::PilImage got = test::pil_decode(optimize(source, OutputFormat::Png, false));
    EXPECT_EQ(got.size, "48x64");
    ASSERT_EQ(got.rgba.size(), expected.size());
    EXPECT_LE(largest_difference(got.rgba, expected), source == "photo.jpg" ? 1 : 0);
  }
}

TEST_F(MetadataFixtures, GreyPixelsBoundForPngAreConvertedSinceTheProfileCannotGo) {
  // The optimizer writes them as greyscale, which an RGB profile cannot
  // describe: the output carries no profile and shows the source's colours
  // in sRGB, as when stripping; the EXIF is still kept.
  const fs::path out = optimize("grey.png", OutputFormat::Png, false);
  EXPECT_EQ(icc(out), "");
  EXPECT_EQ(tags(out).value("IFD0:Make", ""), "Canon");
  const std::string expected = read_file(dir() / "grey.png.ref");
  const std::string got = test::pil_decode(out).rgba;
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_LE(largest_difference(got, expected), 2);
}

TEST_F(MetadataFixtures, ADamagedBlockIsLeftOutAndTheRestKept) {
  for (const OutputFormat target : kTargets) {
    SCOPED_TRACE(std::string(to_string(target)));
    const Json exif_damaged = tags(optimize("damaged.jpg", target, false));
    EXPECT_FALSE(exif_damaged.contains("IFD0:Make"));
    EXPECT_FALSE(exif_damaged.contains("IFD0:Model"));
    EXPECT_FALSE(exif_damaged.contains("ExifIFD:DateTimeOriginal"));
    EXPECT_EQ(exif_damaged.value("XMP-dc:Subject", Json::array()), Json::array({"alpha", "beta"}));
    const fs::path out = optimize("damaged_xmp.jpg", target, false);
    const Json xmp_damaged = tags(out);
    EXPECT_EQ(xmp_damaged.value("IFD0:Make", ""), "Canon");
    EXPECT_FALSE(xmp_damaged.contains("XMP-dc:Subject"));
    EXPECT_FALSE(xmp_damaged.contains("XMP-tiff:Orientation"));
    EXPECT_EQ(icc(out), read_file(dir() / "photo.icc"));
  }
}

TEST_F(MetadataFixtures, StrippedOutputsCarryNothingAndEqualThoseOfABareTwin) {
  // bare.jpg has the same coded pixels, profile and orientation as photo.jpg
  // and nothing else: stripped, both give the same bytes.
  for (const OutputFormat target : kTargets) {
    SCOPED_TRACE(std::string(to_string(target)));
    const fs::path out = optimize("photo.jpg", target, true);
    const fs::path twin = optimize("bare.jpg", target, true);
    EXPECT_EQ(read_file(out), read_file(twin));
    const Json t = tags(out);
    for (const char* tag : {"IFD0:Make", "IFD0:Orientation", "XMP-dc:Subject",
                            "ICC_Profile:ProfileDescription", "IFD1:ThumbnailImage"}) {
      EXPECT_FALSE(t.contains(tag)) << tag;
    }
  }
}

}  // namespace
}  // namespace orveth
