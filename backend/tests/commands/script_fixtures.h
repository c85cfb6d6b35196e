// A test suite over source files that a Python script beside these tests
// writes once per test process into a temporary folder, and the pipeline's
// output of one of them. A suite names its script:
//   class ColourFixtures : public ScriptFixtures<ColourFixtures> {
//    public:
//     static constexpr const char* kScript = "make_colour_fixtures.py";
//   };
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/pipeline.h"
#include "support/test_support.h"

namespace orveth::test {

template <class Suite>
class ScriptFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_.emplace();
    made_ = capture("/usr/bin/python3 " + std::string(ORVETH_SOURCE_DIR) +
                    "/backend/tests/commands/" + Suite::kScript + " " + quote(dir()))
                .status == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(made_) << Suite::kScript << " failed"; }

  // The output of the source `name` beside it under `options`, its path.
  static std::filesystem::path optimize(const std::string& name, const OptimizeOptions& options) {
    const std::filesystem::path source = dir() / name;
    const std::string ext = source.extension().string().substr(1);
    OutputClaims claims;
    const FileResult result = process_file(
        {name, source.native(), name, ext, 0, 0, std::filesystem::file_size(source)}, options,
        false, claims);
    EXPECT_TRUE(result.success) << name << ": " << result.error.value_or("");
    return result.output_path.value_or("");
  }

  static const std::filesystem::path& dir() { return dir_->path(); }

  // The largest difference between two byte strings of one length, such as
  // two decodes' RGBA samples.
  static int largest_difference(const std::string& got, const std::string& expected) {
    int worst = 0;
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) -
                                       static_cast<unsigned char>(expected[i])));
    }
    return worst;
  }

 private:
  inline static std::optional<TempDir> dir_;
  inline static bool made_ = false;
};

}  // namespace orveth::test
