// Sources with embedded colour profiles through process_file: the output,
// which carries no profile and so reads as sRGB, matches the source as
// Pillow's ImageCms colour-manages it to sRGB; sources in sRGB, or with a
// profile that cannot serve, give the same bytes as their untagged twins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/pipeline.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

// The fixtures of make_colour_fixtures.py, written once per test process.
class ColourFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "orveth-colour-XXXXXX").native();
    dir_ = fs::path(::mkdtemp(pattern.data()));
    int status = -1;
    run("/usr/bin/python3 " + std::string(ORVETH_SOURCE_DIR) +
            "/backend/tests/commands/make_colour_fixtures.py '" + dir_.native() + "'",
        &status);
    made_ = status == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { ASSERT_TRUE(made_) << "make_colour_fixtures.py failed"; }

  // The output of `name` optimized to `format`, its path.
  static fs::path optimize(const std::string& name, OutputFormat format) {
    const fs::path source = dir_ / name;
    const std::string ext = source.extension().string().substr(1);
    OptimizeOptions options;
    options.format = format;
    options.quality = 90;
    options.png_opt_level = PngOptLevel::Fast;
    const FileResult result = process_file(
        {name, source.native(), name, ext, 0, 0, fs::file_size(source)}, options, false);
    EXPECT_TRUE(result.success) << name << ": " << result.error.value_or("");
    return result.output_path.value_or("");
  }

  static fs::path dir_;
  static bool made_;
};

fs::path ColourFixtures::dir_;
bool ColourFixtures::made_ = false;

// Raw RGB (RGBA when the file has alpha) as Pillow reads the file, no colour
// management applied.
std::string pil_samples(const fs::path& path) {
  int status = -1;
  const std::string samples =
      run("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
          "im = im.convert(\"RGBA\" if \"A\" in im.getbands() else \"RGB\")\n"
          "sys.stdout.buffer.write(im.tobytes())' '" +
              path.native() + "'",
          &status);
  EXPECT_EQ(status, 0) << path;
  return samples;
}

TEST_F(ColourFixtures, TaggedSourcesComeOutAsTheirColoursInSrgb) {
  // PNG output is lossless, so what differs is the colour transform alone.
  for (const std::string name :
       {"adobe.jpg", "adobe.png", "adobe.webp", "adobe.tif", "grey.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(dir_ / (name + ".ref"));
    const std::string got = pil_samples(optimize(name, OutputFormat::Png));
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
