// Sources with embedded colour profiles through process_file: the output,
// which carries no profile and so reads as sRGB, matches the source as
// Pillow's ImageCms colour-manages it to sRGB; sources in sRGB, or with a
// profile that cannot serve, give the same bytes as their untagged twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/pipeline.h"
#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;
using test::pil_decode;
using test::read_file;

// The fixtures of make_colour_fixtures.py, written once per test process.
class ColourFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_.emplace();
    made_ = test::capture("/usr/bin/python3 " + std::string(ORVETH_SOURCE_DIR) +
                          "/backend/tests/commands/make_colour_fixtures.py " + test::quote(dir()))
                .status == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(made_) << "make_colour_fixtures.py failed"; }

  // The output of `name` optimized to `format`, its path.
  static fs::path optimize(const std::string& name, OutputFormat format) {
    const fs::path source = dir() / name;
    const std::string ext = source.extension().string().substr(1);
    OptimizeOptions options;
    options.format = format;
    options.quality = 90;
    options.png_opt_level = PngOptLevel::Fast;
    OutputClaims claims;
    const FileResult result = process_file(
        {name, source.native(), name, ext, 0, 0, fs::file_size(source)}, options, false, claims);
    EXPECT_TRUE(result.success) << name << ": " << result.error.value_or("");
    return result.output_path.value_or("");
  }

  static const fs::path& dir() { return dir_->path(); }

  static std::optional<test::TempDir> dir_;
  static bool made_;
};

std::optional<test::TempDir> ColourFixtures::dir_;
bool ColourFixtures::made_ = false;

TEST_F(ColourFixtures, TaggedSourcesComeOutAsTheirColoursInSrgb) {
  // PNG output is lossless, so what differs is the colour transform alone.
  for (const std::string name :
       {"adobe.jpg", "adobe.png", "adobe.webp", "adobe.tif", "grey.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(dir() / (name + ".ref"));
    const std::string got = pil_decode(optimize(name, OutputFormat::Png)).rgba;
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) -
                                       static_cast<unsigned char>(expected[i])));
    }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(ColourFixtures, SrgbAndUnusableProfilesLeaveTheOutputAsUntagged) {
  struct Pair {
    std::string tagged, plain;
  };
  for (const Pair& p : {Pair{"srgb.jpg", "plain.jpg"}, Pair{"damaged.jpg", "plain.jpg"},
                        Pair{"srgb.png", "plain.png"}, Pair{"truncated.png", "plain.png"},
                        Pair{"grey-profile-on-colour.png", "plain.png"},
                        Pair{"rgb-profile-on-grey.jpg", "plain-grey.jpg"},
                        Pair{"rgb-profile-on-cmyk.jpg", "plain-cmyk.jpg"}}) {
    SCOPED_TRACE(p.tagged);
    const std::string tagged = read_file(optimize(p.tagged, OutputFormat::Keep));
    EXPECT_FALSE(tagged.empty());
    EXPECT_TRUE(tagged == read_file(optimize(p.plain, OutputFormat::Keep)));
  }
}

}  // namespace
}  // namespace orveth
