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

#include "commands/script_fixtures.h"
#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;
using test::pil_decode;
using test::read_file;

// The fixtures of make_colour_fixtures.py.
class ColourFixtures : public test::ScriptFixtures<ColourFixtures> {
 public:
  static constexpr const char* kScript = "make_colour_fixtures.py";

 protected:
  static fs::path optimize(const std::string& name, OutputFormat format) {
    OptimizeOptions options;
    options.format = format;
    options.quality = 90;
    options.png_opt_level = PngOptLevel::Fast;
    return ScriptFixtures::optimize(name, options);
  }
};

TEST_F(ColourFixtures, TaggedSourcesComeOutAsTheirColoursInSrgb) {
  // PNG output is lossless, so what differs is the colour transform alone.
  for (const std::string name :
       {"adobe.jpg", "adobe.png", "adobe.webp", "adobe.tif", "grey.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(dir() / (name + ".ref"));
    const std::string got = pil_decode(optimize(name, OutputFormat::Png)).rgba;
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_LE(largest_difference(got, expected), 2);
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
