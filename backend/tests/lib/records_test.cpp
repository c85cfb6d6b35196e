/*
 * Tests the readers and writers that map optimizer records to and from Json: options, file
 * entries, requests, per-file and batch results, and progress events. Readers return a result
 * holding either the value or one error message. The message text is checked word for word, so
 * wrong types, out-of-range integers, unknown enum names and missing keys each have a fixed
 * wording. Writers emit keys in a fixed order and write empty optionals and NaN as null, and
 * several tests read written text back to confirm round trips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/records.h"

namespace orveth {
namespace {

// Thin wrapper so test bodies can parse literal text.
Json parse(const std::string& text) {
  return Json::parse(text);
}

// A minimal entry with all seven keys. Tests copy it and break one field at a time.
constexpr const char* kEntry =
    R"({"id":"a","path":"/p/a.png","filename":"a.png","format":"png","width":3,"height":4,"size":10})";

// The valid options document with `fields` appended; a key given again there
// replaces the valid value (the last of a repeated key counts).
std::string options_with(const std::string& fields) {
  // The base object has no trailing comma, so fields must be empty or start with a comma.
  return R"({"format":"webp","quality":80,"resize_mode":"none","png_opt_level":"fast","strip_metadata":true)" +
         fields + "}";
}

// PrintTo makes gtest label each parameter by its expected message instead of dumping the struct
// bytes.
struct BadOptionsCase {
  std::string json;
  std::string description;
  friend void PrintTo(const BadOptionsCase& c, std::ostream* os) { *os << c.description; }
};

class ReadOptionsRejects : public testing::TestWithParam<BadOptionsCase> {};

TEST_P(ReadOptionsRejects, WithTheExactDescription) {
  auto read = read_optimize_options(parse(GetParam().json));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().description);
}

// Enum names are case-sensitive, so "JPG" and "AVIF" fail. Integers are range-checked: 300 and -1
// fall outside u8, and 4294967296 is one past the u32 maximum. A JSON float such as 1.0 is
// rejected by type even when integral, 1 is not accepted as a boolean, and a non-object top level
// reports the expected struct name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOptionsRejects,
    testing::Values(
        BadOptionsCase{options_with(R"(,"format":"jpeg")"),
            "unknown variant `jpeg`, expected one of `keep`, `jpg`, `png`, `webp`, `avif`"},
        BadOptionsCase{options_with(R"(,"format":"JPG")"),
            "unknown variant `JPG`, expected one of `keep`, `jpg`, `png`, `webp`, `avif`"},
        BadOptionsCase{options_with(R"(,"format":"AVIF")"),
            "unknown variant `AVIF`, expected one of `keep`, `jpg`, `png`, `webp`, `avif`"},
        BadOptionsCase{options_with(R"(,"quality":300)"),
            "invalid value: integer `300`, expected u8"},
        BadOptionsCase{options_with(R"(,"quality":-1)"),
            "invalid value: integer `-1`, expected u8"},
        BadOptionsCase{options_with(R"(,"quality":80.5)"),
            "invalid type: floating point `80.5`, expected u8"},
        BadOptionsCase{options_with(R"(,"quality":"80")"),
            "invalid type: string \"80\", expected u8"},
        BadOptionsCase{options_with(R"(,"resize_mode":"fit")"),
            "unknown variant `fit`, expected one of `none`, `fit-within`, `exact`"},
        BadOptionsCase{options_with(R"(,"png_opt_level":"slow")"),
            "unknown variant `slow`, expected one of `fast`, `medium`, `max`"},
        BadOptionsCase{options_with(R"(,"max_width":4294967296)"),
                       "invalid value: integer `4294967296`, expected u32"},
        BadOptionsCase{options_with(R"(,"max_height":1.0)"),
                       "invalid type: floating point `1.0`, expected u32"},
        BadOptionsCase{options_with(R"(,"strip_metadata":1)"),
            "invalid type: integer `1`, expected a boolean"},
        BadOptionsCase{
            R"({"format":"png","resize_mode":"none","png_opt_level":"fast","strip_metadata":true})",
            "missing field `quality`"},
        BadOptionsCase{R"("png")",
                       "invalid type: string \"png\", expected struct OptimizeOptions"}));

// Unknown keys are ignored. An absent max_width and an explicit null both read as an empty
// optional, and the extremes 0 and 4294967295 are accepted.
TEST(ReadOptions, AcceptsAbsentNullAndIntegerBoundsAndIgnoresUnknownKeys) {
  auto absent = read_optimize_options(parse(options_with(R"(,"extra":[1,2])")));
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent->max_width.has_value());
  EXPECT_EQ(absent->format, OutputFormat::Webp);
  EXPECT_EQ(absent->quality, 80);

  auto nulls = read_optimize_options(parse(options_with(R"(,"max_width":null,"max_height":null)")));
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->max_height.has_value());

  auto ints = read_optimize_options(parse(
      R"({"format":"keep","quality":0,"resize_mode":"fit-within","max_width":4294967295,"max_height":0,"png_opt_level":"max","strip_metadata":false})"));
  ASSERT_TRUE(ints.ok()) << ints.error();
  EXPECT_EQ(ints->quality, 0);
  EXPECT_EQ(ints->max_width, 4294967295u);
  EXPECT_EQ(ints->max_height, 0u);
  EXPECT_EQ(ints->resize_mode, ResizeMode::FitWithin);
  EXPECT_EQ(ints->png_opt_level, PngOptLevel::Max);
}

// Each key is required. size takes the full u64 range, while a negative height fails the u32
// check, and a null id is a type error.
TEST(ReadFileEntry, RequiresEveryKeyAndChecksRanges) {
  auto good = read_file_entry(parse(kEntry));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->filename, "a.png");
  EXPECT_EQ(good->size, 10u);

  Json no_width = parse(kEntry);
  no_width.erase("width");
  EXPECT_EQ(read_file_entry(no_width).error(), "missing field `width`");

  Json huge = parse(kEntry);
  huge["size"] = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(read_file_entry(huge).ok());

  Json negative = parse(kEntry);
  negative["height"] = -3;
  EXPECT_EQ(read_file_entry(negative).error(), "invalid value: integer `-3`, expected u32");

  Json wrong_id = parse(kEntry);
  wrong_id["id"] = nullptr;
  EXPECT_EQ(read_file_entry(wrong_id).error(), "invalid type: null, expected a string");
}

// An error inside a nested record is reported as is, with no prefix naming the outer key. An empty
// output_dir string is still accepted.
TEST(ReadOptimizeRequest, ReadsNestedRecordsAndReportsTheirFirstProblem) {
  const std::string request = std::string(R"({"files":[)") + kEntry + R"(],"options":)" +
                              options_with("") + R"(,"output_dir":"","overwrite":true})";
  auto good = read_optimize_request(parse(request));
  ASSERT_TRUE(good.ok()) << good.error();
  ASSERT_EQ(good->files.size(), 1u);
  EXPECT_TRUE(good->overwrite);

  Json bad = parse(request);
  bad["options"]["format"] = "jpeg";
  EXPECT_EQ(read_optimize_request(bad).error(),
            "unknown variant `jpeg`, expected one of `keep`, `jpg`, `png`, `webp`, `avif`");

  Json no_dir = parse(request);
  no_dir.erase("output_dir");
  EXPECT_EQ(read_optimize_request(no_dir).error(), "missing field `output_dir`");

  Json files_not_array = parse(request);
  files_not_array["files"] = "x";
  EXPECT_EQ(read_optimize_request(files_not_array).error(),
            "invalid type: string \"x\", expected a sequence");
}

// Keys follow the record's field order, a whole-number percentage still prints as 25.0, and empty
// optionals print as null rather than being left out.
TEST(WriteRecords, KeysInOrderNullsWrittenAndPercentagesCarryAFraction) {
  FileResult ok{.id = "i",
                .success = true,
                .output_path = "/o.png",
                .original_size = 1000,
                .output_size = 750,
                .savings_percent = 25.0,
                .error = std::nullopt,
                .warnings = {}};
  EXPECT_EQ(
      to_json_text(ok),
      R"({"id":"i","success":true,"output_path":"/o.png","original_size":1000,"output_size":750,"savings_percent":25.0,"error":null,"warnings":[]})");

  // Fields not named in the designated initializer take their defaults: success is false, the
  // optionals are empty and warnings is an empty list.
  FileResult failed{.id = "j", .original_size = 5, .error = "Cancelled"};
  EXPECT_EQ(
      to_json_text(failed),
      R"({"id":"j","success":false,"output_path":null,"original_size":5,"output_size":null,"savings_percent":null,"error":"Cancelled","warnings":[]})");

  BatchResult empty;
  EXPECT_EQ(to_json_text(empty),
            R"({"results":[],"total_original":0,"total_output":0,"total_savings_percent":0.0})");

  // A NaN total has no JSON form and is written as null.
  BatchResult odd{.total_original = 1,
                  .total_output = 2,
                  .total_savings_percent = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(to_json_text(odd),
            R"({"results":[],"total_original":1,"total_output":2,"total_savings_percent":null})");
}

// Each percentage must appear as a floating point literal, containing "." or "e", that converts
// back to exactly the same double.
TEST(WriteRecords, NumberFormsAreShortestRoundTrip) {
  for (double v : {-3.17, 12.5, 0.0, 100.0, 33.33, -250.0}) {
    FileResult r{
        .id = "x", .success = true, .output_path = "p", .output_size = 1, .savings_percent = v};
    const std::string text = to_json_text(r);
    // 18 is the length of "savings_percent": with its quotes and colon, so at points to the first
    // character of the number.
    const auto at = text.find("\"savings_percent\":") + 18;
    const std::string number = text.substr(at, text.find(',', at) - at);
    EXPECT_NE(number.find_first_of(".e"), std::string::npos) << number;
    EXPECT_EQ(std::stod(number), v);
  }
  // Unsigned maxima are written as plain integers, with no fraction or exponent.
  FileEntry e{.id = "u",
              .path = "/a",
              .filename = "a",
              .format = "jpg",
              .width = 4294967295u,
              .height = 0,
              .size = 18446744073709551615ull};
  EXPECT_EQ(
      to_json_text(e),
      R"({"id":"u","path":"/a","filename":"a","format":"jpg","width":4294967295,"height":0,"size":18446744073709551615})");
}

// Enums are written as their lowercase names, such as "fit-within", and the text reads back to the
// same values.
TEST(WriteRecords, OptionsRoundTrip) {
  OptimizeOptions o{.format = OutputFormat::Jpg,
                    .quality = 75,
                    .resize_mode = ResizeMode::FitWithin,
                    .max_width = 1600,
                    .max_height = std::nullopt,
                    .png_opt_level = PngOptLevel::Fast,
                    .strip_metadata = false};
  const std::string text = to_json_text(o);
  EXPECT_EQ(
      text,
      R"({"format":"jpg","quality":75,"resize_mode":"fit-within","max_width":1600,"max_height":null,"png_opt_level":"fast","strip_metadata":false})");
  auto back = read_optimize_options(Json::parse(text));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->max_width, 1600u);
  EXPECT_FALSE(back->max_height.has_value());
}

// Reading is the inverse of writing. Whole FileResults compare equal after a round trip, including
// the warnings and a negative percentage.
TEST(ReadResults, WhatIsWrittenReadsBackWhole) {
  FileResult ok{.id = "i",
                .success = true,
                .output_path = "/o.png",
                .original_size = 1000,
                .output_size = 750,
                .savings_percent = -12.5,
                .error = std::nullopt,
                .warnings = {"w1", "w2"}};
  FileResult failed{.id = "j", .original_size = 5, .error = "Cancelled"};
  BatchResult batch{.results = {ok, failed},
                    .total_original = 1005,
                    .total_output = 750,
                    .total_savings_percent = 25.37};
  auto back = read_batch_result(Json::parse(to_json_text(batch)));
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->results.size(), 2u);
  EXPECT_EQ(back->results[0], ok);
  EXPECT_EQ(back->results[1], failed);
  EXPECT_EQ(back->total_original, 1005u);
  EXPECT_EQ(back->total_output, 750u);
  EXPECT_EQ(back->total_savings_percent, 25.37);

  // A null total reads back as NaN, mirroring how a NaN total is written.
  auto nan_total = read_batch_result(Json::parse(
      R"({"results":[],"total_original":1,"total_output":2,"total_savings_percent":null})"));
  ASSERT_TRUE(nan_total.ok()) << nan_total.error();
  EXPECT_TRUE(std::isnan(nan_total->total_savings_percent));

  // A file-done event wraps a full result under "result" alongside its id.
  auto done = read_file_done(Json::parse(R"({"id":"j","result":)" + to_json_text(failed) + "}"));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->id, "j");
  EXPECT_EQ(done->result, failed);
  auto started = read_batch_started(Json::parse(R"({"total":7})"));
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started->total, 7u);
}

// Wrong shapes come back as error results rather than exceptions. The messages name JSON kinds as
// map, sequence, integer and string, and targets as u64, f64 or a struct.
TEST(ReadResults, AShapeNotExpectedIsAnErrorNotAThrow) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"results":[{"id":"i"}],"total_original":0,"total_output":0,"total_savings_percent":0.0})",
       "missing field `success`"},
      {R"({"results":{},"total_original":0,"total_output":0,"total_savings_percent":0.0})",
       "invalid type: map, expected a sequence"},
      {R"({"results":[],"total_original":-1,"total_output":0,"total_savings_percent":0.0})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"results":[],"total_original":0,"total_output":0,"total_savings_percent":"0"})",
       "invalid type: string \"0\", expected f64"},
      {R"([])", "invalid type: sequence, expected struct BatchResult"},
  };
  for (const auto& [text, description] : cases) {
    auto read = read_batch_result(Json::parse(text));
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), description);
  }
  // Type errors are also reported for a field inside a single file result.
  auto result = read_file_result(Json::parse(
      R"({"id":"i","success":true,"output_path":7,"original_size":1,"output_size":1,"savings_percent":0.0,"error":null,"warnings":[]})"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "invalid type: integer `7`, expected a string");
}

}  // namespace
}  // namespace orveth
