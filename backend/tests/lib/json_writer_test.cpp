/*
 * Tests JsonWriter, which appends JSON text to a caller-owned string through chained calls. The
 * checks cover string escaping with repair of invalid UTF-8, number text that round-trips and
 * keeps a fraction, and comma placement in nested containers. The Json parser reads the output
 * back as an independent check.
 */
#include "lib/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "lib/utf8.h"

namespace orveth {
namespace {

// Writes one string value into a fresh buffer so that each case sees only that value's text.
std::string string_text(std::string_view value) {
  std::string out;
  JsonWriter(out).string(value);
  return out;
}

TEST(JsonWriter, EscapesStringsAndReplacesInvalidUtf8) {
  struct Case {
    std::string in;
    std::string text;
  };
  const Case cases[] = {
      {"plain.png", R"("plain.png")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\a.png", R"("C:\\dir\\a.png")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 / \xF0\x9F\x98\x80", "\"caf\xC3\xA9 / \xF0\x9F\x98\x80\""},
      {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    const std::string text = string_text(c.in);
    EXPECT_EQ(text, c.text);
    // Another parser reads back the same text, invalid bytes replaced.
    EXPECT_EQ(Json::parse(text), utf8_lossy(c.in));
  }
}

// Integral values keep a ".0" so readers see a floating point number. Large magnitudes use
// exponent form, and NaN and infinity, which JSON cannot express, become null.
TEST(JsonWriter, NumbersAreShortestRoundTripWithAFraction) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {25.0, "25.0"},
      {0.0, "0.0"},
      {-3.17, "-3.17"},
      {12.5, "12.5"},
      {-99999900.0, "-99999900.0"},
      {1e300, "1e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    JsonWriter(out).number(c.value);
    EXPECT_EQ(out, c.text);
  }
}

// The writer inserts the commas itself, whether a value follows a key or another array element.
// The raw text is inserted verbatim as one element, and an empty optional writes null.
TEST(JsonWriter, PlacesCommasInNestedObjectsAndArrays) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("empty_array").begin_array().end_array();
  w.key("empty_object").begin_object().end_object();
  w.key("list").begin_array();
  w.begin_object().key("a").unsigned_integer(1).end_object();
  w.begin_object().key("b").null().key("c").boolean(false).end_object();
  w.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
  w.raw(R"({"x":[1,2]})");
  w.end_array();
  w.key("missing").string_or_null(std::nullopt);
  w.key("present").unsigned_or_null(7);
  w.end_object();
  EXPECT_EQ(
      out,
      R"({"empty_array":[],"empty_object":{},"list":[{"a":1},{"b":null,"c":false},18446744073709551615,{"x":[1,2]}],"missing":null,"present":7})");
  // A second check that the assembled text parses as valid JSON, beyond matching the exact string.
  EXPECT_TRUE(Json::accept(out));
}

}  // namespace
}  // namespace orveth
