// Runs the real orveth-cli executable on small images made here, and reads its
// outputs back with Pillow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/json.h"
#include "platform/codec/encode.h"
#include "support/child.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using orveth::Json;
using orveth::codec::Raster;
using orveth::test::quote;
using orveth::test::read_file;

// The path is joined at compile time from ORVETH_BIN_DIR, so the test runs the orveth-cli built
// next to it.
const std::string kProgram = ORVETH_BIN_DIR "/orveth-cli";

// getline splits on '\n': a final newline adds no empty entry, while a '\r' stays at the end of
// its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// orveth-cli as a child process: stdout through a pipe, stderr captured.
class Child : public orveth::test::Child {
 public:
  explicit Child(std::vector<std::string> args)
      : orveth::test::Child(with_program(std::move(args))) {}

  // Puts kProgram first, so one argument list serves both a Child and run_to_end.
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return args;
  }
  // Sends SIGINT, the signal a Ctrl-C on a terminal delivers.
  void interrupt() { signal(SIGINT); }
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Pillow's view of each file after a full decode: "FORMAT WxH".
std::vector<std::string> pillow_describe(const std::vector<fs::path>& files) {
  // The Python program is one single-quoted shell argument with real newlines. im.load() forces a
  // full decode, so a truncated file raises an error instead of being described from its header
  // alone.
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
      "  im = Image.open(p)\n  im.load()\n  print(im.format, \"%dx%d\" % im.size)'";
  for (const fs::path& file : files) command += " " + quote(file);
  const auto described = orveth::test::capture(command);
  // A failed decode makes the status non-zero and fails the test. The returned list then has fewer
  // lines than there are files, which callers' size checks also catch.
  EXPECT_EQ(described.status, 0) << command;
  return lines_of(described.out);
}

// Every file below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> names;
  // A missing root gives an empty set rather than a filesystem error, so callers can ask about
  // output folders that were never made.
  if (!fs::exists(root)) return names;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Names are kept relative to root, such as icons/small/e.jpg, so expectations need no
    // temporary prefix.
    if (item.is_regular_file()) names.insert(fs::relative(item.path(), root).native());
  }
  return names;
}

bool has_temporaries(const fs::path& root) {
  for (const std::string& name : files_below(root)) {
    // The .orveth-tmp- prefix is the form the stale-temporary test gives to files a run is still
    // writing. Any such file left after a run means a partial output was not cleaned up.
    if (fs::path(name).filename().native().starts_with(".orveth-tmp-")) return true;
  }
  return false;
}

class CliTest : public ::testing::Test {
 protected:
  // A picture with some structure, so encoders have work and outputs differ.
  static Raster picture(std::uint32_t width, std::uint32_t height, bool alpha) {
    // Red ramps across the picture, green ramps down, blue is a mixed pattern and alpha stays
    // between 128 and 255. For a 40-pixel width, x = 20 gives red 127. No pixel is fully
    // transparent.
    Raster raster{
        .width = width,
        .height = height,
        .layout = alpha ? orveth::codec::PixelLayout::Rgba8 : orveth::codec::PixelLayout::Rgb8};
    const std::size_t channels = alpha ? 4 : 3;
    // The width is widened to size_t before multiplying, so large sizes cannot wrap in 32-bit
    // arithmetic.
    raster.pixels.resize(std::size_t{width} * height * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* p = &raster.pixels[(std::size_t{y} * width + x) * channels];
        p[0] = static_cast<std::uint8_t>(x * 255 / width);
        p[1] = static_cast<std::uint8_t>(y * 255 / height);
        p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        if (alpha) p[3] = static_cast<std::uint8_t>(128 + (x + y) % 128);
      }
    }
    return raster;
  }

  static void write_image(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    const std::string ext = path.extension();
    // The encoder is chosen by extension: .jpg gets RGB at quality 90, .png gets RGBA, and any
    // other extension gets WebP RGBA at quality 90.
    const auto bytes = ext == ".jpg" ? orveth::codec::encode_jpeg(picture(width, height, false), 90)
                       : ext == ".png"
                           ? orveth::codec::encode_png(picture(width, height, true))
                           : orveth::codec::encode_webp(picture(width, height, true), 90);
    // In a void helper, ASSERT only returns from the helper. The test carries on and fails later
    // on the missing file.
    ASSERT_TRUE(bytes.ok());
    orveth::test::write_bytes(path, *bytes);
  }

  Outcome run(std::vector<std::string> args, orveth::test::ChildOptions options = {}) {
    auto [status, out, err] =
        orveth::test::run_to_end(Child::with_program(std::move(args)), std::move(options));
    return Outcome{status, std::move(out), std::move(err)};
  }

  // A folder of mixed formats with a nested folder and a file that is no image.
  fs::path mixed_folder() {
    // The icons and icons/small folders are never created here; writing the files must make them.
    // notes.txt is the non-image the CLI should skip in folder walks.
    const fs::path in = dir_ / "assets";
    write_image(in / "a.png", 40, 30);
    write_image(in / "b.jpg", 40, 30);
    write_image(in / "c.webp", 40, 30);
    write_image(in / "icons" / "d.png", 16, 16);
    write_image(in / "icons" / "small" / "e.jpg", 8, 8);
    orveth::test::write_file(in / "notes.txt", "not an image");
    return in;
  }

  // scratch_ is declared before dir_, so it is built first and dir_ can take its path during
  // member initialization.
  orveth::test::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(CliTest, OutDirKeepsTheFolderStructureUnderThePlainNames) {
  const fs::path in = mixed_folder();
  const std::set<std::string> sources = files_below(in);
  const fs::path out = dir_ / "dist" / "img";

  // --out-dir mirrors each file's path relative to the given folder and keeps the plain file
  // names. notes.txt produces nothing.
  const Outcome first = run({"--out-dir", out.native(), "--jobs", "2", in.native()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(files_below(out), (std::set<std::string>{"a.png", "b.jpg", "c.webp", "icons/d.png",
                                                     "icons/small/e.jpg"}));
  // Only the output folder gains files; the source tree must be exactly as before.
  EXPECT_EQ(files_below(in), sources) << "nothing is written beside the sources";
  EXPECT_EQ(
      pillow_describe({out / "a.png", out / "b.jpg", out / "c.webp", out / "icons/small/e.jpg"}),
      (std::vector<std::string>{"PNG 40x30", "JPEG 40x30", "WEBP 40x30", "JPEG 8x8"}));

  // A second run takes the next free names; a file given by name goes
  // straight into the folder, but the first occurrence wins.
  const Outcome second =
      run({"--out-dir", out.native(), in.native(), (in / "icons" / "d.png").native()});
  // On the rerun a.png is taken, so its new copy becomes a-1.png. d.png was already reached
  // through the folder walk under icons, so naming it again adds no top-level d.png.
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(files_below(out).contains("a-1.png"));
  EXPECT_TRUE(files_below(out).contains("icons/d-1.png"));
  EXPECT_FALSE(files_below(out).contains("d.png")) << "first occurrence wins";

  // --overwrite replaces the names there.
  const std::string before = read_file(out / "a.png");
  // The "fast" PNG level with --overwrite writes a.png in place, so no a-2.png appears and the
  // file still decodes at 40 x 30.
  const Outcome replaced = run({"--out-dir", out.native(), "--overwrite", "--format", "png",
                                "--png-level", "fast", (in / "a.png").native()});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_FALSE(files_below(out).contains("a-2.png"));
  EXPECT_EQ(pillow_describe({out / "a.png"}), std::vector<std::string>{"PNG 40x30"});
  EXPECT_EQ(files_below(in), sources);
}

// Two sources of one name bound for one output folder: never one output lost
// to the other, whether given as files or as folders, replacing or not.
TEST_F(CliTest, OutDirGivesTwoSourcesOfOneNameTwoOutputs) {
  // Two sources with the same name but different sizes, so the outputs can be told apart by their
  // dimensions.
  write_image(dir_ / "a" / "x.jpg", 40, 30);
  write_image(dir_ / "b" / "x.jpg", 30, 20);
  const std::vector<std::vector<std::string>> given = {
      {(dir_ / "a" / "x.jpg").native(), (dir_ / "b" / "x.jpg").native()},
      {(dir_ / "a").native(), (dir_ / "b").native()}};
  // n gives each of the four runs (two input shapes, each with and without --overwrite) its own
  // folder, out0 to out3.
  int n = 0;
  for (const auto& paths : given) {
    for (const bool overwrite : {true, false}) {
      const fs::path out = dir_ / ("out" + std::to_string(n++));
      std::vector<std::string> args = {"--json", "--out-dir", out.native()};
      if (overwrite) args.push_back("--overwrite");
      args.insert(args.end(), paths.begin(), paths.end());
      const Outcome outcome = run(args);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      // Even with --overwrite, the second x.jpg of the same run must become x-1.jpg instead of
      // replacing the first one.
      EXPECT_EQ(files_below(out), (std::set<std::string>{"x.jpg", "x-1.jpg"}))
          << testing::PrintToString(args);
      std::set<std::string> sizes;
      const Json batch = Json::parse(outcome.out);
      for (const Json& result : batch["results"]) {
        ASSERT_TRUE(result["success"].get<bool>()) << result;
        // Each reported output_size must equal the size of the file on disk.
        EXPECT_EQ(fs::file_size(result["output_path"].get<std::string>()), result["output_size"]);
        sizes.insert(pillow_describe({result["output_path"].get<std::string>()})[0]);
      }
      // Both sizes must be present, which shows neither output replaced the other.
      EXPECT_EQ(sizes, (std::set<std::string>{"JPEG 40x30", "JPEG 30x20"}));
    }
  }
}

// --format avif: every file of a mixed folder, and an AVIF source kept as
// AVIF, come out as AVIF that avifdec decodes to the source's size.
TEST_F(CliTest, FormatAvifWritesAvifThatAvifdecReads) {
  const fs::path in = mixed_folder();
  const fs::path out = dir_ / "avif";
  const Outcome converted =
      run({"--format", "avif", "--jobs", "2", "--out-dir", out.native(), in.native()});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(files_below(out),
            (std::set<std::string>{"a.avif", "b.avif", "c.avif", "icons/d.avif",
                                   "icons/small/e.avif"}));
  // Reads avifdec's info text: it takes what follows "Resolution     : " (10 letters, 5 spaces, a
  // colon and a space, 17 characters) up to the line end, such as "40x30". It returns empty when
  // the label is missing.
  const auto avifdec_size = [](const fs::path& avif) {
    const auto info = orveth::test::capture("avifdec --info " + quote(avif));
    EXPECT_EQ(info.status, 0) << avif;
    const std::size_t at = info.out.find("Resolution     : ");
    return at == std::string::npos ? std::string() : info.out.substr(at + 17, info.out.find('\n', at) - at - 17);
  };
  EXPECT_EQ(avifdec_size(out / "a.avif"), "40x30");
  EXPECT_EQ(avifdec_size(out / "icons/small/e.avif"), "8x8");

  // With no --format, the .avif produced above goes in as a source and must come out as .avif at
  // its own 40 x 30.
  const Outcome kept = run({"--out-dir", (dir_ / "kept").native(), (out / "c.avif").native()});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(avifdec_size(dir_ / "kept" / "c.avif"), "40x30");
}

TEST_F(CliTest, NonTerminalRunPrintsOneLinePerFileThenTheSummary) {
  const fs::path in = mixed_folder();
  // With no --out-dir, outputs go beside the sources under _OPTIMIZED names. stdout is a pipe, so
  // the CLI prints one "source -> output" line per file, then the summary.
  const Outcome outcome = run({in.native()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  std::set<std::string> named;
  for (std::size_t i = 0; i < 5; ++i) {
    // The source is the text before " -> ", made relative to in so it can be compared with plain
    // names.
    const std::string source = lines[i].substr(0, lines[i].find(" -> "));
    named.insert(fs::relative(source, in).native());
    EXPECT_NE(lines[i].find("_OPTIMIZED."), std::string::npos) << lines[i];
  }
  EXPECT_EQ(named, (std::set<std::string>{"a.png", "b.jpg", "c.webp", "icons/d.png",
                                          "icons/small/e.jpg"}));
  // The summary line starts with the count of optimized files and ends with the percentage saved.
  EXPECT_TRUE(lines[5].starts_with("Done: 5 optimized | ")) << lines[5];
  EXPECT_TRUE(lines[5].ends_with("% saved)")) << lines[5];
}

TEST_F(CliTest, OnATerminalOneBarIsRedrawnInPlaceThenTheSummary) {
  const fs::path in = mixed_folder();
  // A pseudo-terminal: the child writes to the slave side named by ptsname, so it sees a terminal,
  // while the test reads the master. O_NOCTTY keeps the terminal from becoming this process's
  // controlling terminal.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string screen = ::ptsname(terminal);
  orveth::test::Child cli(Child::with_program({"--jobs", "1", in.native()}),
                          {.output_path = screen});
  std::string shown;
  char buffer[4096];
  for (;;) {  // until the child has closed the terminal (EIO)
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    // Once the child has closed the slave, read fails with EIO or returns 0. Both end the loop.
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(cli.wait(), 0) << cli.errors();
  ::close(terminal);

  // Each redraw is a carriage return, an erase to the end of the line (ESC [ K), then the bar's
  // opening bracket; a '#' inside marks progress.
  const std::string redraw = "\r\x1b[K[";
  EXPECT_NE(shown.find(redraw + "#"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/5 files"), std::string::npos) << shown;
  // Every redraw has one width, whatever its counters.
  std::set<std::size_t> widths;
  // A redraw's width runs from its '\r' to the next '\r' or to the end of the text. One width for
  // all of them shows the bar is padded to a fixed length.
  for (std::size_t at = shown.find(redraw); at != std::string::npos;
       at = shown.find(redraw, at + 1)) {
    const std::size_t end = shown.find('\r', at + 1);
    widths.insert((end == std::string::npos ? shown.size() : end) - at);
  }
  EXPECT_EQ(widths.size(), 1u) << shown;
  EXPECT_NE(shown.find(" saved"), std::string::npos) << shown;
  // On a terminal the per-file lines are replaced by the bar, so no output name appears.
  EXPECT_EQ(shown.find("_OPTIMIZED"), std::string::npos) << "no per-file lines on a terminal";
  const auto lines = lines_of(shown);
  ASSERT_FALSE(lines.empty());
  std::string last = lines.back();
  // The last line holds the final redraw followed by the summary. Dropping a trailing '\r' and
  // taking what follows the last erase sequence (3 bytes) leaves the summary alone.
  if (last.ends_with('\r')) last.pop_back();
  last = last.substr(last.rfind("\x1b[K") == std::string::npos ? 0 : last.rfind("\x1b[K") + 3);
  EXPECT_TRUE(last.starts_with("Done: 5 optimized | ")) << last;
  EXPECT_EQ(lines.size(), 1u) << "the bar stays on one line: " << shown;
}

TEST_F(CliTest, PresetsSetTheirRowAndExplicitOptionsOverrideIt) {
  // A 2:1 source: fitting it within 1920 x 1920 gives 1920 x 960, and within 1600 x 1600 gives
  // 1600 x 800.
  write_image(dir_ / "in" / "wide.jpg", 2000, 1000);
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // Pillow's format and size of the one output
  };
  // Explicit options win whichever side of --preset they stand on: --max-width 640 before email
  // still gives 640 x 320. archive's 1920 x 1080 box only takes effect once --resize fit-within is
  // given; the width bound then rules, giving 1920 x 960. exact ignores the ratio.
  const Case cases[] = {
      {{"--preset", "web"}, "WEBP 1920x960"},
      {{"--preset", "email"}, "JPEG 1600x800"},
      {{"--preset", "archive"}, "JPEG 2000x1000"},
      {{"--preset", "web", "--format", "png"}, "PNG 1920x960"},
      {{"--max-width", "640", "--preset", "email"}, "JPEG 640x320"},
      {{"--preset", "archive", "--resize", "fit-within"}, "JPEG 1920x960"},  // 1920 x 1080 box
      {{"--format", "webp", "--resize", "exact", "--max-width", "100", "--max-height", "50"},
       "WEBP 100x50"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir_ / ("out" + std::to_string(n++));
    std::vector<std::string> args = c.args;
    // Each case writes to its own folder, so its single output is the only file there.
    args.insert(args.end(), {"--out-dir", out.native(), (dir_ / "in").native()});
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto written = files_below(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(pillow_describe({out / *written.begin()}), std::vector<std::string>{c.expected})
        << testing::PrintToString(c.args);
  }
}

TEST_F(CliTest, KeepMetadataAndTheArchivePresetKeepTheSourcesExif) {
  const fs::path source = dir_ / "in" / "camera.jpg";
  write_image(source, 40, 30);
  // exiftool writes a Make tag into the source in place, so each output shows whether the source's
  // metadata was carried.
  ASSERT_TRUE(orveth::test::run({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Make=Canon", source.native()}));
  struct Case {
    std::vector<std::string> args;
    std::string make;  // what exiftool reads in the output
  };
  // exiftool -s3 prints only the value and a newline. The default strips the tag (empty output),
  // while --keep-metadata and the archive preset keep it, also when converting JPEG to WebP.
  const Case cases[] = {
      {{}, ""},
      {{"--keep-metadata"}, "Canon\n"},
      {{"--preset", "archive"}, "Canon\n"},
      {{"--format", "webp", "--keep-metadata"}, "Canon\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir_ / ("out" + std::to_string(n++));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out-dir", out.native(), source.native()});
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto written = files_below(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(orveth::test::capture("exiftool -s3 -Make " + quote(out / *written.begin())).out,
              c.make)
        << testing::PrintToString(c.args);
  }
}

TEST_F(CliTest, JsonIsTheBatchResultAndMatchesTheFilesOnDisk) {
  const fs::path in = mixed_folder();
  const fs::path out = dir_ / "out";
  const Outcome outcome =
      run({"--json", "--format", "webp", "--out-dir", out.native(), in.native()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Json::parse takes the whole of stdout, so any extra text printed there would make it throw.
  const Json batch = Json::parse(outcome.out);  // the whole of stdout
  std::vector<std::string> keys;
  for (const auto& item : batch.items()) keys.push_back(item.key());
  // The batch keys are compared in order, so a renamed, added or reordered key fails.
  EXPECT_EQ(keys, (std::vector<std::string>{"results", "total_original", "total_output",
                                            "total_savings_percent"}));
  ASSERT_EQ(batch["results"].size(), 5u);
  std::uint64_t total_output = 0;
  std::set<std::string> outputs;
  for (const Json& result : batch["results"]) {
    ASSERT_TRUE(result["success"].get<bool>()) << result;
    const fs::path path = result["output_path"].get<std::string>();
    EXPECT_EQ(fs::file_size(path), result["output_size"].get<std::uint64_t>());
    outputs.insert(fs::relative(path, out).native());
    total_output += result["output_size"].get<std::uint64_t>();
  }
  EXPECT_EQ(outputs, files_below(out));
  // total_output must be the sum of the per-file output sizes.
  EXPECT_EQ(batch["total_output"], total_output);
  EXPECT_TRUE(batch["total_savings_percent"].is_number_float());

  // --dry-run with --json prints an array of file entries, one per image found, instead of a batch
  // result.
  const Outcome listed = run({"--json", "--dry-run", in.native()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const Json entries = Json::parse(listed.out);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].size(), 7u);  // FileEntry: id, path, filename, format, width, height, size
}

TEST_F(CliTest, DryRunListsFormatSizeAndDimensionsAndWritesNothing) {
  const fs::path in = mixed_folder();
  // Snapshot of every file below the test folder; a dry run must leave it unchanged, outputs
  // included.
  const std::set<std::string> before = files_below(dir_);
  const Outcome outcome = run({"--dry-run", "--preset", "web", in.native()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(files_below(dir_), before);
  const auto lines = lines_of(outcome.out);
  // Five entry lines plus the "5 files, " total line.
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  bool found = false;
  for (const std::string& line : lines) {
    if (line.ends_with("/c.webp")) {
      found = true;
      // An entry line starts with the format, and holds the dimensions as " 40x30 " and a byte
      // count with the unit B.
      EXPECT_TRUE(line.starts_with("webp ")) << line;
      EXPECT_NE(line.find(" 40x30 "), std::string::npos) << line;
      EXPECT_NE(line.find(" B "), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(found) << outcome.out;
  EXPECT_TRUE(lines.back().starts_with("5 files, ")) << lines.back();
}

TEST_F(CliTest, BadUsageExitsTwoWithOneLineAndProcessesNothing) {
  write_image(dir_ / "in" / "a.png", 8, 8);
  const std::string in = (dir_ / "in").native();
  const std::set<std::string> before = files_below(dir_);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each bad use must be refused before any work: exit 2, empty stdout and one stderr line. Size
  // bounds need a resize mode that uses them, and the archive preset, whose resize is none, does
  // not provide one. {in, "--quality"} leaves the option without a value, and --colour is unknown.
  const Case cases[] = {
      {{"--quality", "0", in}, "--quality accepts a whole number from 1 to 100, not 0"},
      {{"--quality", "101", in}, "--quality accepts a whole number from 1 to 100, not 101"},
      {{"--quality", "8x", in}, "--quality accepts a whole number from 1 to 100, not 8x"},
      {{"--preset", "print", in}, "--preset accepts web, email or archive, not print"},
      {{"--format", "jpeg", in}, "--format accepts keep, jpg, png, webp or avif, not jpeg"},
      {{"--resize", "fit", in}, "--resize accepts none, fit-within or exact, not fit"},
      {{"--max-width", "800", in}, "--max-width needs --resize fit-within or exact"},
      {{"--preset", "archive", "--max-height", "600", in},
       "--max-height needs --resize fit-within or exact"},
      {{"--resize", "exact", "--max-width", "0", in},
       "--max-width accepts a whole number from 1 to 16384, not 0"},
      {{"--png-level", "ultra", in}, "--png-level accepts fast, medium or max, not ultra"},
      {{"--jobs", "0", in}, "--jobs accepts a whole number from 1 to 1024, not 0"},
      {{"--out-dir", (dir_ / "in" / "a.png").native(), in}, "--out-dir accepts a folder"},
      {{"--colour", in}, "--colour"},
      {{in, "--quality"}, "--quality"},
      {{}, "no file or folder given"},
      {{(dir_ / "missing").native()}, "no such file or folder: "},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(lines_of(outcome.err).size(), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("orveth-cli: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos)
        << testing::PrintToString(c.args) << " said " << outcome.err;
  }
  // No case may have created any file below the test folder.
  EXPECT_EQ(files_below(dir_), before);
}

TEST_F(CliTest, AFailingFileIsNamedOnStderrAndExitsOne) {
  write_image(dir_ / "in" / "good.png", 8, 8);
  orveth::test::write_file(dir_ / "in" / "notes.jpg", "plain text, not a JPEG");
  // --quiet leaves only the failure on stderr. One failed file makes the exit status 1, while
  // good.png is still written beside its source.
  const Outcome outcome = run({"--quiet", (dir_ / "in").native()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  const auto errors = lines_of(outcome.err);
  ASSERT_EQ(errors.size(), 1u) << outcome.err;
  EXPECT_TRUE(errors[0].starts_with("orveth-cli: " + (dir_ / "in" / "notes.jpg").native() +
                                    ": Failed to open image: "))
      << errors[0];
  EXPECT_TRUE(fs::exists(dir_ / "in" / "good_OPTIMIZED.png"));
}

TEST_F(CliTest, OverwriteKeepsAPhotoWhoseCopyWouldGrowUnlessAllowed) {
  const fs::path photo = dir_ / "photo.jpg";
  // Quality 30 keeps the source small, so a re-encode at quality 100 comes out larger.
  const auto small = orveth::codec::encode_jpeg(picture(64, 48, false), 30);
  ASSERT_TRUE(small.ok());
  orveth::test::write_bytes(photo, *small);
  const std::string original = read_file(photo);

  // When the result would be larger, --overwrite leaves the source untouched. The result then
  // points at the source, reports its original size and carries one warning.
  const Outcome kept = run({"--json", "--overwrite", "--quality", "100", photo.native()});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(read_file(photo), original);
  const Json result = Json::parse(kept.out)["results"][0];
  EXPECT_EQ(result["output_path"], photo.native());
  EXPECT_EQ(result["output_size"], original.size());
  EXPECT_EQ(result["warnings"],
            Json::array({"Kept the original: the optimized file was not smaller"}));

  // --allow-larger lets the bigger encode replace the source, and it still decodes at 64 x 48.
  const Outcome allowed =
      run({"--overwrite", "--allow-larger", "--quality", "100", photo.native()});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_GT(read_file(photo).size(), original.size());
  EXPECT_EQ(pillow_describe({photo}), std::vector<std::string>{"JPEG 64x48"});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search restarts one past each hit, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  // Keys in the order items() yields them, so callers can check a result object's key order.
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// What a script learns from a run: every result with its source, failures
// said once, nothing-to-do said, and earlier outputs left out of folder walks.
TEST_F(CliTest, ScriptsLearnEveryFilesFate) {
  const fs::path in = dir_ / "in";
  // a.png is a real image, and broken.jpg has a .jpg name but holds text. The two _OPTIMIZED files
  // are named like earlier outputs, so folder walks skip them, which gives the note about 2 files.
  // notes.txt and empty sit outside in.
  write_image(in / "a.png", 16, 16);
  orveth::test::write_file(in / "broken.jpg", "not a JPEG");
  write_image(in / "old_OPTIMIZED.png", 8, 8);
  write_image(in / "deep" / "old_OPTIMIZED-3.png", 8, 8);
  orveth::test::write_file(dir_ / "notes.txt", "text");
  fs::create_directory(dir_ / "empty");
  const std::string a = (in / "a.png").native(), broken = (in / "broken.jpg").native();
  // The result keys in the order the CLI must print them, source last.
  const std::vector<std::string> result_keys = {
      "id",    "success",  "output_path", "original_size", "output_size", "savings_percent",
      "error", "warnings", "source"};
  const std::string skipped_note = "skipped 2 files named like an earlier output";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::function<void(const Outcome&)> check;
  };
  const Case cases[] = {
      {"--json carries each source",
       {"--json", in.native()},
       1,
       [&](const Outcome& o) {
         const Json batch = Json::parse(o.out);
         // Maps each source to its success flag. Only a.png (true) and broken.jpg (false) may
         // appear; the skipped files produce no result.
         std::map<std::string, bool> fates;
         for (const Json& result : batch["results"]) {
           EXPECT_EQ(keys_of(result), result_keys);
           fates[result["source"].get<std::string>()] = result["success"].get<bool>();
         }
         EXPECT_EQ(fates, (std::map<std::string, bool>{{a, true}, {broken, false}}));
         // With --json the failure is still named on stderr, and only once.
         EXPECT_EQ(count_of(o.err, "broken.jpg"), 1u) << o.err;
         EXPECT_NE(o.err.find(skipped_note), std::string::npos) << o.err;
       }},
      {"--json-lines: one line per file, then the totals",
       {"--json-lines", in.native()},
       1,
       [&](const Outcome& o) {
         const auto lines = lines_of(o.out);
         // Two result lines, one each for a.png and broken.jpg in either order, then a totals
         // object that has no results key.
         ASSERT_EQ(lines.size(), 3u) << o.out;
         std::set<std::string> seen;
         for (std::size_t i = 0; i < 2; ++i) {
           const Json result = Json::parse(lines[i]);
           EXPECT_EQ(keys_of(result), result_keys);
           seen.insert(result["source"].get<std::string>());
         }
         EXPECT_EQ(seen, (std::set<std::string>{a, broken}));
         EXPECT_EQ(
             keys_of(Json::parse(lines[2])),
             (std::vector<std::string>{"total_original", "total_output", "total_savings_percent"}));
       }},
      {"a failure is printed once",
       {in.native()},
       1,
       [&](const Outcome& o) {
         // Across both streams the failure is named exactly once, and stdout holds only a.png's
         // line and the summary.
         EXPECT_EQ(count_of(o.out + o.err, "broken.jpg"), 1u) << o.out << o.err;
         EXPECT_EQ(lines_of(o.out).size(), 2u) << o.out;  // a.png and the summary
       }},
      {"--include-optimized takes earlier outputs",
       {"--dry-run", "--json", "--include-optimized", in.native()},
       0,
       [&](const Outcome& o) {
         // With --include-optimized the two earlier outputs join a.png and broken.jpg, making 4
         // entries, and no skipped note is printed.
         EXPECT_EQ(Json::parse(o.out).size(), 4u);
         EXPECT_EQ(o.err.find("skipped"), std::string::npos) << o.err;
       }},
      {"a file named by itself is taken whatever its name",
       {"--dry-run", (in / "old_OPTIMIZED.png").native()},
       0,
       [&](const Outcome& o) { EXPECT_EQ(lines_of(o.out).size(), 2u) << o.out; }},
      {"a named file that is no image fails the run; the rest is done",
       {(dir_ / "notes.txt").native(), a},
       1,
       [&](const Outcome& o) {
         // notes.txt given by name fails the run with status 1. a.png after it is still processed,
         // and its line is the first on stdout.
         EXPECT_NE(o.err.find("orveth-cli: " + (dir_ / "notes.txt").native() +
                              ": not a JPEG, PNG, WebP or AVIF file"),
                   std::string::npos)
             << o.err;
         EXPECT_TRUE(o.out.starts_with(a + " -> ")) << o.out;
       }},
      {"an empty folder is a note",
       {(dir_ / "empty").native()},
       0,
       [&](const Outcome& o) {
         // An empty folder only earns a note on stderr. The run still exits 0 and prints a summary
         // of zero.
         EXPECT_EQ(o.err, "orveth-cli: " + (dir_ / "empty").native() +
                              ": no JPEG, PNG, WebP or AVIF files in this folder\n");
         EXPECT_TRUE(o.out.starts_with("Done: 0 optimized")) << o.out;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes to its own outN, so no case finds another case's outputs as name conflicts.
    std::vector<std::string> args = {"--out-dir", (dir_ / ("out" + std::to_string(n++))).native()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    c.check(outcome);
  }
}

// Four shards side by side over one tree, writing beside the sources while the
// others still walk it: every file is processed by exactly one of them.
TEST_F(CliTest, ShardsSideBySideProcessEveryFileExactlyOnce) {
  const fs::path tree = dir_ / "tree";
  std::set<std::string> sources;
  // 23 files spread over d0, d1 and d2 (i % 3). 23 does not divide by 4, so the shards get unequal
  // shares.
  for (int i = 0; i < 23; ++i) {
    const fs::path file = tree / ("d" + std::to_string(i % 3)) / ("p" + std::to_string(i) + ".png");
    write_image(file, 8, 8);
    sources.insert(file.native());
  }
  std::vector<std::unique_ptr<Child>> shards;
  // All four children are created before any output is read, so they run side by side. With no
  // --out-dir, each one writes _OPTIMIZED files into the tree the others are still walking.
  for (int k = 1; k <= 4; ++k) {
    shards.push_back(std::make_unique<Child>(std::vector<std::string>{
        "--json-lines", "--shard", std::to_string(k) + "/4", "--jobs", "1", tree.native()}));
  }
  std::multiset<std::string> processed;
  std::size_t totals = 0;
  for (auto& shard : shards) {
    // A shard's stdout is read to its end before it is waited for. The shards not yet read keep
    // running meanwhile.
    for (const std::string& line : lines_of(shard->rest())) {
      const Json object = Json::parse(line);
      // A totals line is told apart by its total_original key, and each shard must end with
      // exactly one.
      if (object.contains("total_original")) {
        ++totals;
        continue;
      }
      EXPECT_TRUE(object["success"].get<bool>()) << line;
      processed.insert(object["source"].get<std::string>());
    }
    EXPECT_EQ(shard->wait(), 0) << shard->errors();
  }
  EXPECT_EQ(totals, 4u);
  // A multiset size equal to the source count means no file was done twice, and set equality means
  // none was missed.
  EXPECT_EQ(processed.size(), sources.size());
  EXPECT_EQ(std::set<std::string>(processed.begin(), processed.end()), sources);
  std::size_t outputs = 0;
  // One _OPTIMIZED file per source shows no shard also took another shard's fresh output as a new
  // source.
  for (const std::string& name : files_below(tree))
    outputs += name.find("_OPTIMIZED") != std::string::npos;
  EXPECT_EQ(outputs, sources.size());
}

TEST_F(CliTest, FilesFromAndShardsAreRead) {
  write_image(dir_ / "x y.png", 8, 8);
  // A name containing a newline can only be listed with NUL separators.
  write_image(dir_ / "line\nbreak.png", 8, 8);
  // A newline-separated list ending in a blank line; the blank line must be ignored, leaving one
  // entry.
  orveth::test::write_file(dir_ / "list.txt", (dir_ / "x y.png").native() + "\n\n");
  const Outcome listed = run({"--dry-run", "--json", "--files-from", (dir_ / "list.txt").native()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(Json::parse(listed.out).size(), 1u);
  EXPECT_EQ(Json::parse(listed.out)[0]["path"], (dir_ / "x y.png").native());

  // With -0 the list is split on NUL, so both names are read, including the one with a line break.
  const std::string nul_list =
      (dir_ / "x y.png").native() + '\0' + (dir_ / "line\nbreak.png").native();
  orveth::test::write_file(dir_ / "list0", nul_list);
  const Outcome both =
      run({"--dry-run", "--json", "-0", "--files-from", (dir_ / "list0").native()});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Json::parse(both.out).size(), 2u);

  // "-" reads the list from standard input.
  const Outcome piped = run({"--dry-run", "--json", "--files-from", "-"},
                            {.input = (dir_ / "x y.png").native() + "\n"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Json::parse(piped.out).size(), 1u);

  // An unreadable list is a usage error, so the exit status is 2.
  const Outcome missing = run({"--dry-run", "--files-from", (dir_ / "nothing").native()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--files-from: cannot read "), std::string::npos) << missing.err;

  // --shard K/N needs K from 1 to N, N above zero, both parts present, and nothing after N.
  for (const char* bad : {"0/4", "5/4", "1/0", "2", "a/b", "1/4x"}) {
    const Outcome outcome = run({"--shard", bad, dir_.native()});
    EXPECT_EQ(outcome.status, 2) << bad;
    EXPECT_NE(outcome.err.find("--shard accepts K/N"), std::string::npos) << outcome.err;
  }
}

// Enough work that a Ctrl-C lands while most files are still waiting.
class CliInterruptTest : public CliTest {
 protected:
  void SetUp() override {
    // 120 PNGs re-encoded at the slowest PNG level with two jobs, so most are still waiting when
    // the interrupt arrives.
    for (int i = 0; i < 120; ++i) {
      write_image(dir_ / "in" / ("img" + std::to_string(i) + ".png"), 64, 64);
    }
  }

  std::vector<std::string> args() const {
    return {"--format", "png", "--png-level", "max", "--jobs", "2", (dir_ / "in").native()};
  }

  // Every output is whole: Pillow decodes each one completely.
  void expect_outputs_whole(std::size_t expected) {
    // Collects the _OPTIMIZED files and has Pillow fully decode them. Any partial file fails the
    // decode and makes the described list shorter.
    std::vector<fs::path> outputs;
    for (const std::string& name : files_below(dir_ / "in")) {
      if (name.find("_OPTIMIZED") != std::string::npos) outputs.push_back(dir_ / "in" / name);
    }
    EXPECT_EQ(outputs.size(), expected);
    if (!outputs.empty()) {
      EXPECT_EQ(pillow_describe(outputs).size(), outputs.size());
    }
  }
};

TEST_F(CliInterruptTest, CtrlCFinishesTheFilesInFlightPrintsTheSummaryAndExits130) {
  Child cli(args());
  // Waiting for the first per-file line ensures the batch has started before SIGINT is sent.
  ASSERT_TRUE(cli.next_line().has_value());  // the batch is running
  cli.interrupt();
  const auto lines = lines_of(cli.rest());
  // 130 is 128 plus SIGINT's number, 2.
  EXPECT_EQ(cli.wait(), 130);
  ASSERT_FALSE(lines.empty());
  const std::string& summary = lines.back();
  EXPECT_TRUE(summary.starts_with("Done: ")) << summary;
  EXPECT_NE(summary.find(" cancelled | "), std::string::npos) << summary;
  // After "Done: " (6 characters), stoul reads the leading number: the count of optimized files.
  const std::size_t optimized = std::stoul(summary.substr(6));
  // lines holds everything after the line next_line consumed. That line plus the per-file lines
  // after it, minus the summary, equals the optimized count.
  EXPECT_EQ(optimized, lines.size());  // one line per written file, plus the summary and the first
  EXPECT_LT(optimized, 120u);
  // The files in flight finished or were removed; no .orveth-tmp- file remains anywhere below the
  // test folder.
  EXPECT_FALSE(has_temporaries(dir_));
  expect_outputs_whole(optimized);
}

TEST_F(CliInterruptTest, SecondCtrlCStopsAtOnceLeavingNoTemporaryFile) {
  Child cli(args());
  ASSERT_TRUE(cli.next_line().has_value());
  cli.interrupt();
  // Signals of one kind do not queue: wait until the first was taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls stderr every 5 ms for the "cancelling" notice, for at most 30 seconds, so the second
  // SIGINT is not merged into the first.
  while (cli.errors().find("cancelling") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  cli.interrupt();
  const std::string rest = cli.rest();
  EXPECT_EQ(cli.wait(), 130);
  // Files in progress stop within moments of the first Ctrl-C, so on a slow
  // machine the batch may have ended before the second arrived; when the
  // second did stop it, no summary follows.
  if (cli.errors().find("stopped") != std::string::npos) {
    EXPECT_EQ(rest.find("Done: "), std::string::npos) << "no summary after a stop at once";
  } else {
    EXPECT_NE(rest.find("Done: "), std::string::npos) << "the cancelled batch's summary";
  }
  // Whichever path was taken, no temporary remains, and every output present decodes fully.
  EXPECT_FALSE(has_temporaries(dir_));
  std::size_t written = 0;
  for (const std::string& name : files_below(dir_ / "in")) {
    written += name.find("_OPTIMIZED") != std::string::npos;
  }
  expect_outputs_whole(written);
}

// SIGTERM (asked to end) and SIGHUP (the terminal gone) stop at once like a
// second Ctrl-C: the temporaries in flight are removed before the exit.
TEST_F(CliInterruptTest, TermAndHangUpStopAtOnceLeavingNoTemporaryFile) {
  for (const int number : {SIGTERM, SIGHUP}) {
    // Traces the signal number, so a failure shows which of the two rounds it came from.
    SCOPED_TRACE(number);
    Child cli(args());
    ASSERT_TRUE(cli.next_line().has_value());  // the batch is running
    cli.signal(number);
    (void)cli.rest();
    // The status is 128 plus the signal number: 143 for SIGTERM (15) and 129 for SIGHUP (1).
    EXPECT_EQ(cli.wait(), 128 + number);
    EXPECT_NE(cli.errors().find("stopped"), std::string::npos);
    EXPECT_FALSE(has_temporaries(dir_));
    std::size_t written = 0;
    for (const std::string& name : files_below(dir_ / "in")) {
      written += name.find("_OPTIMIZED") != std::string::npos;
    }
    EXPECT_LT(written, 120u);
    expect_outputs_whole(written);
    // This round's outputs are removed, so the next round counts and decodes only its own.
    for (const std::string& name : files_below(dir_ / "in")) {
      if (name.find("_OPTIMIZED") != std::string::npos) fs::remove(dir_ / "in" / name);
    }
  }
}

// A temporary whose writer has ended (a killed run) is swept by the next run
// that writes into its folder; one of a process still running, and names
// that are not ours, stay.
TEST_F(CliTest, StaleTemporariesAreSweptAndLiveOnesKept) {
  // A child that exits at once and is reaped gives a process id whose process has ended.
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  const std::string uuid = "-0f0e0d0c-0b0a-4908-8706-050403020100";
  // Temporary names carry the writer's process id and then a uuid-shaped tail. The stale one names
  // the ended child, the live one this test process, and the third has no id at all.
  const std::string stale = ".orveth-tmp-" + std::to_string(ended) + uuid;
  const std::string live = ".orveth-tmp-" + std::to_string(::getpid()) + uuid;
  const std::string no_pid = ".orveth-tmp" + uuid;
  const fs::path in = dir_ / "in";
  write_image(in / "a.png", 16, 16);
  for (const std::string& name : {stale, live, no_pid}) orveth::test::write_file(in / name, "partial");
  const Outcome run_once = run({"--format", "png", in.native()});
  EXPECT_EQ(run_once.status, 0) << run_once.err;
  // Only the stale temporary is removed. The live one stays because its process is running, and
  // the one without an id stays because it lacks the pid form.
  EXPECT_EQ(files_below(in), (std::set<std::string>{live, no_pid, "a.png", "a_OPTIMIZED.png"}));
}

// A name that is not UTF-8 reaches its own file, byte for byte: never its
// look-alike with U+FFFD in place of the invalid byte.
TEST_F(CliTest, NamesThatAreNotUtf8ReachTheirOwnFiles) {
  const fs::path in = dir_ / "in";
  // A lone 0xE9 byte is not valid UTF-8. The second name carries U+FFFD's three UTF-8 bytes in its
  // place, which is the look-alike a lossy conversion would produce.
  const std::string latin1 = "caf\xE9.png";
  const std::string replaced = "caf\xEF\xBF\xBD.png";
  write_image(in / latin1, 40, 30);
  write_image(in / replaced, 40, 30);
  // Inode numbers show which of the two files was actually replaced.
  const auto inode = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  };
  const auto latin1_before = inode(in / latin1);
  const auto replaced_before = inode(in / replaced);

  // An overwrite replaces the file by a new one (a new inode): only the named one.
  const Outcome one = run({"--format", "png", "--overwrite", (in / latin1).native()});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(files_below(in), (std::set<std::string>{latin1, replaced}));
  EXPECT_EQ(inode(in / replaced), replaced_before);
  EXPECT_NE(inode(in / latin1), latin1_before);
  EXPECT_EQ(pillow_describe({in / latin1}).size(), 1u);

  // Both files go through the folder walk to WebP, written beside the sources.
  const Outcome both = run({"--format", "webp", "--json", in.native()});
  EXPECT_EQ(both.status, 0) << both.err;
  // The batch JSON is taken from the last line of stdout.
  const Json batch = Json::parse(lines_of(both.out).back());
  ASSERT_EQ(batch.at("results").size(), 2u);
  std::set<std::string> outputs;
  for (const Json& result : batch.at("results")) {
    EXPECT_TRUE(result.at("success").get<bool>()) << result.dump();
    outputs.insert(result.at("output_path").get<std::string>());
  }
  // Beside the sources: the UTF-8 name keeps its stem, the other one is "output".
  EXPECT_EQ(outputs, (std::set<std::string>{(in / "output_OPTIMIZED.webp").native(),
                                            (in / "caf\xEF\xBF\xBD_OPTIMIZED.webp").native()}));
}

TEST_F(CliTest, HelpVersionAndManPageShareOneText) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"SYNOPSIS", "orveth-cli [OPTIONS] PATH...", "--preset NAME",
                           "--out-dir DIR", "--dry-run", "EXIT STATUS", "130"}) {
    // Each listed part must appear in the help text: the synopsis, sample options and the exit
    // statuses.
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  // Every help line fits in 80 columns.
  for (const std::string& line : lines_of(help.out)) EXPECT_LE(line.size(), 80u) << line;

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orveth-cli 1.1.6\n");

  // man renders the installed page; its text carries the same options.
  const fs::path page = ORVETH_BUILD_DIR "/share/man/man1/orveth-cli.1";
  ASSERT_TRUE(fs::exists(page));
  // man renders the installed page at 100 columns with warnings on. col -bx strips overstrikes and
  // expands tabs so the text can be searched, and any ": warning" fails the test.
  const auto man =
      orveth::test::capture("MANWIDTH=100 man --warnings -l " + quote(page) + " 2>&1 | col -bx");
  EXPECT_EQ(man.status, 0);
  const std::string& rendered = man.out;
  for (const char* part : {"orveth-cli - optimize", "--preset NAME", "--out-dir DIR",
                           "--max-width N, --max-height N", "interrupted with Ctrl-C"}) {
    EXPECT_NE(rendered.find(part), std::string::npos) << part << "\n" << rendered;
  }
  EXPECT_EQ(rendered.find(": warning"), std::string::npos) << rendered;
}

// ---- Memory ----

// Peak memory of conversions: one run of a program under a Python parent that
// reports its exit status and the peak resident size of its children in KiB.
struct Peak {
  int status = -1;
  std::uint64_t kib = 0;
  std::string out;
  std::string err;
};

// Runs argv under a Python parent that first copies the child's stdout, then prints a last line
// "status maxrss". On Linux, RUSAGE_CHILDREN's ru_maxrss is in KiB: the largest peak among the
// waited children.
Peak peak_of(std::vector<std::string> argv, std::string input = {}) {
  argv.insert(argv.begin(),
              {"/usr/bin/python3", "-c",
               "import resource, subprocess, sys\n"
               "r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE)\n"
               "sys.stdout.write(r.stdout.decode(errors='replace'))\n"
               "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"});
  orveth::test::ChildOptions options;
  options.input = std::move(input);
  // AddressSanitizer keeps freed blocks in a quarantine of up to 256 MiB,
  // resident memory the program no longer holds; without it the peak is the
  // program's own (and the shadow's).
  options.environment = {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=0"};
  auto [status, out, err] = orveth::test::run_to_end(std::move(argv), std::move(options));
  // This checks the Python parent's own exit status; the program's status comes back in
  // peak.status.
  EXPECT_EQ(status, 0) << err;
  Peak peak;
  const std::vector<std::string> lines = lines_of(out);
  // With no output at all, the status stays -1 and kib stays 0, which fails the callers' checks.
  if (lines.empty()) return peak;
  // The last line is read as the status, then the peak in KiB.
  std::istringstream(lines.back()) >> peak.status >> peak.kib;
  peak.out = out;
  peak.err = err;
  return peak;
}

// A greyscale PNG of zeros with 8-bit (or `depth` 16) samples, a row at a
// time (23000 x 23000 at 8 bits is about 500 KB on disk and 504 MiB decoded).
void write_grey_png(const fs::path& path, std::uint32_t side, int depth = 8) {
  // Writes the PNG by hand: colour type 0 (grey), and each row is a filter byte of 0 plus
  // side*depth/8 zero bytes, compressed at level 1 one row at a time. Python never holds the
  // image, and at 23000 pixels a side the decoded size is 529,000,000 bytes.
  const std::string script =
      "import struct, sys, zlib\n"
      "w = h = int(sys.argv[2])\n"
      "depth = int(sys.argv[3])\n"
      "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', "
      "zlib.crc32(k + d))\n"
      "z = zlib.compressobj(1)\n"
      "row = bytes(w * depth // 8 + 1)\n"
      "idat = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
      "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
      "struct.pack('>IIBBBBB', w, h, depth, 0, 0, 0, 0)) + chunk(b'IDAT', idat) + chunk(b'IEND', "
      "b''))\n";
  const auto made = orveth::test::run_to_end({"/usr/bin/python3", "-c", script, path.string(),
                                              std::to_string(side), std::to_string(depth)});
  ASSERT_EQ(made.status, 0) << made.err;
}

// What a file may hold at once (the 512 MiB decoding limit) plus its output,
// as this build counts resident memory: AddressSanitizer adds a shadow of an
// eighth of the memory in use, and the runtime and the program's own code
// take some tens of MiB.
std::uint64_t ceiling_kib(std::uint64_t output_bytes) {
  // Example: 1 MiB of output gives 513 MiB, plus its eighth (64.125 MiB), plus 96 MiB, which is
  // 673.125 MiB or 689,280 KiB.
  const std::uint64_t limit_and_output = (512ull << 20) + output_bytes;
  return (limit_and_output + limit_and_output / 8 + (96ull << 20)) / 1024;
}

std::uint64_t bytes_below(const fs::path& root) {
  std::uint64_t total = 0;
  // A missing output folder counts as 0 bytes, so refused cases are held to the bare limit.
  if (!fs::exists(root)) return 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) total += item.file_size();
  }
  return total;
}

// Conversions of a 514 KB greyscale PNG of 23000 x 23000 (and of a smaller
// one for WebP, whose pictures end at 16383 pixels) stay within the limit plus
// their output: written when every buffer fits, refused with the budget's
// message before the one that would not.
TEST_F(CliTest, ConversionsOfAHugeGreyPngStayWithinTheLimitPlusTheOutput) {
  // huge.png decodes to 504 MiB, within the 512 MiB limit. large.png is 12000 a side, below WebP's
  // 16383-pixel bound.
  write_grey_png(dir_ / "huge.png", 23000);
  write_grey_png(dir_ / "large.png", 12000);
  struct Case {
    std::string source;
    std::vector<std::string> options;
    std::string error;  // empty: written
  };
  // JPEG from huge.png and WebP from large.png must be written. Resizing huge.png into a 4000 box
  // and encoding it as PNG must both fail with the memory-limit message and write nothing.
  const std::vector<Case> cases = {
      {"huge.png", {"--format", "jpg"}, ""},
      {"large.png", {"--format", "webp"}, ""},
      {"huge.png",
       {"--format", "webp", "--resize", "fit-within", "--max-width", "4000", "--max-height", "4000"},
       "Cannot resize to 4000x4000: Memory limit exceeded: "},
      {"huge.png", {"--format", "png"}, "PNG encode error: Memory limit exceeded: "},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir_ / ("out" + std::to_string(n++));
    std::vector<std::string> argv = {kProgram, "--out-dir", out.string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back((dir_ / c.source).string());
    const Peak peak = peak_of(argv);
    const std::uint64_t output = bytes_below(out);
    // options[1] is each case's format value, so the trace names the source and its target format.
    SCOPED_TRACE(c.source + " " + c.options[1]);
    // The ceiling applies to refused cases too, where the output is 0 bytes.
    EXPECT_LE(peak.kib, ceiling_kib(output));
    if (c.error.empty()) {
      EXPECT_EQ(peak.status, 0) << peak.err;
      EXPECT_EQ(files_below(out).size(), 1u);
    } else {
      EXPECT_EQ(peak.status, 1);
      EXPECT_NE(peak.err.find(c.error), std::string::npos) << peak.err;
      EXPECT_TRUE(files_below(out).empty());
    }
  }
}

// Huge greyscale PNGs, 8-bit (12000 x 12000, 137 MiB decoded) and 16-bit
// (11000 x 11000, 231 MiB), shrunk for JPEG and WebP: the resampler reads the
// grey samples as they were decoded, so no RGB copy of the full picture
// (412 and 346 MiB, which would not fit beside them) is made, and the file is
// written within the limit plus its output.
TEST_F(CliTest, HugeGreyPngsAreResizedWithoutAnRgbCopyOfThemWithinTheLimit) {
  // The 16-bit source has two bytes per sample, so 11000 a side already decodes to 231 MiB.
  write_grey_png(dir_ / "grey8.png", 12000);
  write_grey_png(dir_ / "grey16.png", 11000, 16);
  const std::vector<std::string> fit = {"--resize", "fit-within",   "--max-width",
                                        "1920",     "--max-height", "1920"};
  struct Case {
    std::string source, format, expected;  // Pillow's view of the output
  };
  int n = 0;
  for (const Case& c :
       {Case{"grey8.png", "jpg", "JPEG 1920x1920"}, Case{"grey8.png", "webp", "WEBP 1920x1920"},
        Case{"grey16.png", "webp", "WEBP 1920x1920"}}) {
    SCOPED_TRACE(c.source + " -> " + c.format);
    const fs::path out = dir_ / ("resized" + std::to_string(n++));
    std::vector<std::string> argv = {kProgram, "--out-dir", out.string(), "--format", c.format};
    argv.insert(argv.end(), fit.begin(), fit.end());
    argv.push_back((dir_ / c.source).string());
    const Peak peak = peak_of(argv);
    EXPECT_EQ(peak.status, 0) << peak.err;
    // The ceiling is computed from the bytes actually written, which here is one resized file.
    EXPECT_LE(peak.kib, ceiling_kib(bytes_below(out)));
    const std::set<std::string> written = files_below(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(pillow_describe({out / *written.begin()}), std::vector<std::string>{c.expected});
  }
}

// A 35-byte GIF whose logical screen is 11000 x 11000: the decoder allocates
// its one canvas (484 MB of RGBA), and the conversions add no copy of it; the
// PNG optimizer reduces it in place, at every level.
TEST_F(CliTest, AGifWithAHugeScreenStaysWithinTheLimitPlusTheOutput) {
  const fs::path gif = dir_ / "screen.gif";
  // Four pieces of 13, 6, 10 and 6 bytes, 35 in all. Each is built with an explicit length because
  // the pieces hold zero bytes.
  const std::string bytes = std::string("GIF89a\xf8\x2a\xf8\x2a\x80\x00\x00", 13) +
                            std::string("\x00\x00\x00\xff\xff\xff", 6) +
                            std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
                            std::string("\x02\x02\x44\x01\x00\x3b", 6);
  orveth::test::write_file(gif, bytes);
  struct Case {
    std::string format;
    std::string png_level;
  };
  for (const Case& c : {Case{"jpg", "fast"}, Case{"webp", "fast"}, Case{"png", "fast"},
                        Case{"png", "medium"}, Case{"png", "max"}}) {
    SCOPED_TRACE(c.format + " " + c.png_level);
    // Batches from the host write beside the source.
    const fs::path out = dir_ / ("screen_OPTIMIZED." + c.format);
    // A request line for orveth-headless on stdin: one optimize_batch with the GIF's path
    // JSON-quoted and this case's format and PNG level. An empty output_dir means the output lands
    // beside the source.
    const std::string request =
        R"({"id":1,"cmd":"optimize_batch","args":{"request":{"files":[{"id":"g","path":)" +
        Json(gif.string()).dump() +
        R"(,"filename":"screen.gif","format":"png","width":1,"height":1,"size":35}],)"
        R"("options":{"format":")" + c.format +
        R"(","quality":80,"resize_mode":"none","max_width":null,"max_height":null,)"
        R"("png_opt_level":")" + c.png_level +
        R"(","strip_metadata":true},"output_dir":"","overwrite":false}}})"
        "\n";
    // orveth-headless reads the request from standard input, and its replies appear in peak.out.
    const Peak peak = peak_of({ORVETH_BIN_DIR "/orveth-headless"}, request);
    EXPECT_EQ(peak.status, 0) << peak.err;
    EXPECT_LE(peak.kib, ceiling_kib(fs::exists(out) ? fs::file_size(out) : 0));
    // WebP must be refused by the memory budget with its message, while JPEG and every PNG level
    // must succeed.
    if (c.format == "webp") {
      EXPECT_NE(peak.out.find("WebP encoding failed: Memory limit exceeded: "), std::string::npos)
          << peak.out;
    } else {
      EXPECT_NE(peak.out.find(R"("success":true)"), std::string::npos) << peak.out;
    }
    if (c.format == "png") {
      EXPECT_EQ(pillow_describe({out}), std::vector<std::string>{"PNG 11000x11000"});
    }
    // The output is removed, so the next case's ceiling uses only its own file's size.
    fs::remove(out);
  }
}

// An opaque RGBA PNG of 11000 x 11000 (484 MB decoded, the most the limit
// takes) to PNG: the optimizer drops the alpha in place and compresses the
// image in bands rather than beside a whole filtered copy.
TEST_F(CliTest, AHugeRgbaPngToPngStaysWithinTheLimitPlusTheOutput) {
  // Builds an 11000 x 11000 RGBA PNG (colour type 6) row by row. Red is a ramp shifted by the row,
  // green is the row number, blue is a stepped ramp, and alpha is always 255, so the picture is
  // opaque but varied.
  const std::string script =
      "import struct, sys, zlib\n"
      "side = 11000\n"
      "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', "
      "zlib.crc32(k + d))\n"
      "z = zlib.compressobj(1)\n"
      "ramp = bytes(range(256)) * (side // 256 + 2)\n"
      "triple = bytes(i * 3 & 255 for i in range(256)) * (side // 256 + 2)\n"
      "row = bytearray(side * 4)\n"
      "row[3::4] = b'\\xff' * side\n"
      "parts = []\n"
      "for y in range(side):\n"
      "    row[0::4] = ramp[y % 256:y % 256 + side]\n"
      "    row[1::4] = bytes([y & 255]) * side\n"
      "    row[2::4] = triple[y % 7:y % 7 + side]\n"
      "    parts.append(z.compress(b'\\0' + row))\n"
      "parts.append(z.flush())\n"
      "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
      "struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 0)) + chunk(b'IDAT', b''.join(parts)) + "
      "chunk(b'IEND', b''))\n";
  const fs::path source = dir_ / "photo.png";
  const auto made = orveth::test::run_to_end({"/usr/bin/python3", "-c", script, source.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  const fs::path out = dir_ / "out";
  // With no --format, the output keeps the source's PNG name under out, and only the "fast" PNG
  // level is tried.
  const Peak peak =
      peak_of({kProgram, "--out-dir", out.string(), "--png-level", "fast", source.string()});
  EXPECT_EQ(peak.status, 0) << peak.err;
  EXPECT_LE(peak.kib, ceiling_kib(bytes_below(out)));
  EXPECT_EQ(pillow_describe({out / "photo.png"}), std::vector<std::string>{"PNG 11000x11000"});
}

// A 4:4:4 JPEG of 4096 x 4096 to WebP at its own size holds luma and the
// halved chroma once (1.5 bytes a pixel, 24 MiB here) and little beside: the
// chroma is halved while the file is decoded, and libwebp reads the planes in
// place. Holding the chroma at its stored size (3 bytes a pixel) or copying
// the planes into libwebp's picture would each take the peak above 2 bytes a
// pixel beyond the program's own, measured on a picture of 64 x 64, with
// AddressSanitizer's shadow counted in. A smooth picture keeps libwebp's own
// buffers small.
TEST_F(CliTest, A444JpegToWebpAtItsOwnSizeHoldsLumaAndHalvedChromaOnce) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "for side, name in ((4096, 'big.jpg'), (64, 'small.jpg')):\n"
      "    ramp = Image.linear_gradient('L').resize((side, side))\n"
      "    rgb = Image.merge('RGB', (ramp, ramp.rotate(90), ramp.rotate(180)))\n"
      "    rgb.save(sys.argv[1] + '/' + name, quality=90, subsampling=0)\n";
  const auto made = orveth::test::run_to_end({"/usr/bin/python3", "-c", script, dir_.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  // Peaks of the 4096 and 64 runs; the small run stands for the program's own baseline memory.
  std::uint64_t peak_kib[2] = {};
  int n = 0;
  for (const char* name : {"big.jpg", "small.jpg"}) {
    const fs::path out = dir_ / ("out-" + std::string(name));
    const Peak peak = peak_of({kProgram, "--out-dir", out.string(), "--format", "webp", "--resize",
                               "none", (dir_ / name).string()});
    ASSERT_EQ(peak.status, 0) << peak.err;
    peak_kib[n++] = peak.kib;
    const fs::path webp = out / (fs::path(name).stem().string() + ".webp");
    // dwebp must fully decode each WebP, so an encode that only looks right by its header would
    // fail.
    const auto decoded = orveth::test::run_to_end(
        {"/usr/bin/dwebp", "-quiet", webp.string(), "-o", (out / "decoded.png").string()});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
  }
  EXPECT_EQ(pillow_describe({dir_ / "out-big.jpg/big.webp"}),
            std::vector<std::string>{"WEBP 4096x4096"});
  const std::uint64_t pixels = 4096ull * 4096;
  // The allowance is 2 bytes a pixel plus an eighth of that for AddressSanitizer's shadow. For
  // 16,777,216 pixels that is 33,554,432 + 4,194,304 bytes, which is 36,864 KiB.
  const std::uint64_t allowance_kib = (2 * pixels + 2 * pixels / 8) / 1024;
  EXPECT_LE(peak_kib[0], peak_kib[1] + allowance_kib)
      << "peak " << peak_kib[0] << " KiB against " << peak_kib[1] << " KiB for 64 x 64";
}

}  // namespace
