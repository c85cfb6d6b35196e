/*
 * Checks the page table compiled into the program. Each file in the source tree's page folder must
 * be found under its slash path, be stored Brotli-compressed and come back byte for byte. The
 * index must carry app.js's SHA-256 hash source, and the generator tool must hash whatever app.js
 * holds. presets.js must export the back end's presets and ranges, and the security policy and the
 * window context must match fixed values. The helpers shell out to openssl, node and Python's
 * Pillow, so each expected value comes from a separate tool.
 */
#include "app/page_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/context.h"
#include "lib/records.h"
#include "support/test_support.h"

using namespace orveth;
using namespace orveth::app;
namespace fs = std::filesystem;

namespace {

using test::read_file;

// The command's standard output without its final line breaks.
std::string run(const std::string& command) {
  // capture runs the command through a shell, which is why the pipe in openssl_hash_source works.
  // Only trailing newlines are stripped, so a status printed by echo compares as "0".
  std::string out = test::capture(command).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The hash-source form of a file's SHA-256, computed by openssl.
std::string openssl_hash_source(const fs::path& file) {
  // The raw digest is piped to base64 with wrapping off and set in the form "'sha256-…'" that a
  // script-src entry takes. A 32-byte digest gives 44 base64 characters, and adding "sha256-" and
  // the two quotes makes the 53 expected below.
  return "'sha256-" + run("openssl dgst -sha256 -binary '" + file.string() + "' | base64 -w0") +
         "'";
}

// Every file in this folder must have an entry in the table, so a page file added on disk without
// a rebuilt table fails the first test.
const fs::path kPageFolder = fs::path(ORVETH_SOURCE_DIR) / "src";

}  // namespace

TEST(PageTable, ServesEachPageFileAsItIsOnDisk) {
  std::vector<std::string> names;
  // The folder is listed when the test runs, not from a fixed list, so new files are covered
  // without editing the test.
  for (const auto& item : fs::directory_iterator(kPageFolder)) {
    names.push_back(item.path().filename().string());
  }
  for (const std::string& name : names) {
    const PageFile* file = find_page_file("/" + name);
    ASSERT_NE(file, nullptr) << name;
    // The stored Brotli copy must be smaller than the original, and page_file_bytes must inflate
    // it back to the exact disk contents.
    EXPECT_LT(file->brotli.size(), read_file(kPageFolder / name).size()) << "stored compressed";
    auto bytes = page_file_bytes(*file);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, read_file(kPageFolder / name)) << name;
  }
  EXPECT_EQ(find_page_file("/index.html")->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(find_page_file("/app.js")->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(find_page_file("/styles.css")->content_type, "text/css; charset=utf-8");
  EXPECT_EQ(find_page_file("/list_view.js")->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(find_page_file("/missing.js"), nullptr);
  // Lookups match the request path exactly, so a name without its leading slash finds nothing.
  EXPECT_EQ(find_page_file("index.html"), nullptr);
}

TEST(PageTable, TheDocumentCarriesTheScriptHashOfAppJs) {
  const PageFile* index = find_page_file("/index.html");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->script_hashes.size(), 1u);
  // The length is 53: 7 characters for "sha256-", 44 for the base64 digest and 2 for the quotes.
  EXPECT_EQ(index->script_hashes[0].size(), 53u);
  EXPECT_EQ(index->script_hashes[0], openssl_hash_source(kPageFolder / "app.js"));
  // Only the document carries script hashes; the script file itself lists none.
  EXPECT_TRUE(find_page_file("/app.js")->script_hashes.empty());
}

TEST(PageTable, TheGeneratorHashesWhateverAppJsHolds) {
  // The generator gets a small folder of its own with index.html, styles.css and app.js, so its
  // output depends only on what is written here.
  const fs::path folder = fs::path(testing::TempDir()) / "page_table_gen";
  fs::create_directories(folder);
  std::ofstream(folder / "index.html") << "<!doctype html><title>t</title>";
  std::ofstream(folder / "styles.css") << "body{}";
  const std::string generator = std::string(ORVETH_BIN_DIR) + "/../tools/page_table_gen";
  // Two different app.js contents must each show up hashed in the generated source, so the hash is
  // worked out from the file and is not fixed text.
  for (const char* script : {"console.log(1);", "console.log(2);"}) {
    std::ofstream(folder / "app.js", std::ios::trunc) << script;
    // "echo $?" prints the generator's exit status, and run strips the newline, so success reads
    // as "0".
    ASSERT_EQ(run(generator + " '" + folder.string() + "' '" + (folder / "out.cpp").string() +
                  "'; echo $?"),
              "0");
    EXPECT_NE(read_file(folder / "out.cpp").find(openssl_hash_source(folder / "app.js")),
              std::string::npos)
        << script;
  }
  // With a missing input folder, the generator must print something; "2>&1" folds its error output
  // into what run captures.
  EXPECT_NE(run(generator + " /nonexistent '" + (folder / "out.cpp").string() + "' 2>&1"), "");
}

// The page's presets come from the back end's table as an ES module, read
// here by node as the page's own imports read it.
TEST(PageTable, ServesThePresetsModuleMadeFromTheBackEndsTable) {
  const PageFile* file = find_page_file("/presets.js");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->content_type, "text/javascript; charset=utf-8");
  auto bytes = page_file_bytes(*file);
  ASSERT_TRUE(bytes.ok());
  test::TempDir dir;
  test::write_file(dir / "presets.mjs", *bytes);
  // node imports the served bytes as an ES module and prints both exports as JSON, the same way
  // the page's own imports would read them.
  const test::CommandOutput node = test::capture(
      "node --input-type=module -e \"import {PRESETS, RANGES} from '" +
      (dir / "presets.mjs").string() + "'; console.log(JSON.stringify({PRESETS, RANGES}))\"");
  ASSERT_EQ(node.status, 0) << *bytes;
  // ordered_json keeps the key order node printed, so the dumps below compare each preset's keys
  // in order as well as their values.
  const nlohmann::ordered_json module = nlohmann::ordered_json::parse(node.out);
  EXPECT_EQ(
      module["PRESETS"].dump(),
      R"({"web":{"format":"webp","quality":80,"resize":"fit-within","width":1920,"height":1920,"png":"medium","strip":true},)"
      R"("email":{"format":"jpg","quality":75,"resize":"fit-within","width":1600,"height":1600,"png":"medium","strip":true},)"
      R"("archive":{"format":"keep","quality":95,"resize":"none","width":1920,"height":1080,"png":"max","strip":false}})");
  const auto& ranges = module["RANGES"];
  EXPECT_EQ(ranges["quality"].dump(), R"({"min":1,"max":100})");
  EXPECT_EQ(ranges["width"].dump(), R"({"min":1,"max":16384})");
  EXPECT_EQ(ranges["height"].dump(), R"({"min":1,"max":16384})");
  EXPECT_EQ(ranges["resize"].dump(), R"(["none","fit-within","exact"])");
  EXPECT_EQ(ranges["png"].dump(), R"(["fast","medium","max"])");
  std::vector<std::string> formats;
  // The format list must equal output_format_names() entry for entry and in order, so the page
  // offers exactly the formats the back end names.
  for (std::string_view name : output_format_names()) formats.emplace_back(name);
  EXPECT_EQ(ranges["format"].get<std::vector<std::string>>(), formats);
}

TEST(PageTable, PolicyListsTheDirectivesInOrderWithTheScriptHash) {
  const std::string_view hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
  // The directives come out in config's order, joined by "; ", and the given hash is appended only
  // to script-src.
  EXPECT_EQ(
      content_security_policy(config::csp_directives(), std::span(&hash, 1)),
      "default-src 'self'; style-src 'self' 'unsafe-inline'; "
      "script-src 'self' 'unsafe-inline' 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='; "
      "img-src 'self' asset: https://asset.localhost; "
      "connect-src 'self' https://releases.orveth.app");
  // The update server in the policy is the host of the update endpoint.
  EXPECT_TRUE(config::updater_settings().endpoints.at(0).starts_with(
      std::string(config::kUpdateOrigin) + "/"));
}

TEST(Context, CarriesTheWindowEntryAndTheIconDecodedFromIcons32) {
  auto context = build_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.title, "Orveth - Image Optimizer");
  EXPECT_EQ(context->window.inner_size.width, 1100);
  EXPECT_EQ(context->window.inner_size.height, 750);
  EXPECT_EQ(context->window.min_inner_size.width, 900);
  EXPECT_EQ(context->window.min_inner_size.height, 600);
  EXPECT_FALSE(context->window.max_inner_size);
  EXPECT_TRUE(context->permissions.allows("main", {"dialog", "open"}));
  EXPECT_FALSE(context->permissions.allows("main", {"window", "close"}));
  // The icon is 32 x 32 pixels at 4 RGBA bytes each, which is 4096 bytes.
  ASSERT_EQ(context->window_icon.size(), 4096u);
  // Pillow decodes the same PNG to the same RGBA bytes.
  const fs::path png = fs::path(ORVETH_SOURCE_DIR) / "backend/icons/32x32.png";
  // Pillow converts the same PNG to RGBA and prints the bytes as lower-case hex, which is an
  // independent decode to compare against.
  const std::string pillow_hex =
      run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
          "sys.stdout.write(Image.open(sys.argv[1]).convert('RGBA').tobytes().hex())\" '" +
          png.string() + "'");
  std::string ours_hex;
  // Each byte is written as its high nibble then its low nibble, in lower case, matching the
  // output of Python's bytes.hex().
  for (std::uint8_t byte : context->window_icon) {
    constexpr char kDigits[] = "0123456789abcdef";
    ours_hex += kDigits[byte >> 4];
    ours_hex += kDigits[byte & 15];
  }
  EXPECT_EQ(ours_hex, pillow_hex);
}
