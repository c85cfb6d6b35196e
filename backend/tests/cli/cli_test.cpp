// Runs the real orveth-cli executable on small images made here, and reads its
// outputs back with Pillow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/json.h"
#include "platform/codec/encode.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orveth::Json;
using orveth::codec::Raster;
using orveth::test::quote;
using orveth::test::read_file;

const std::string kProgram = ORVETH_BIN_DIR "/orveth-cli";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// orveth-cli as a child process: stdout through a pipe, stderr into a file.
class Child {
 public:
  Child(std::vector<std::string> args, const fs::path& stderr_file) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), kProgram);
    auto argv = argv_of(args);
    EXPECT_EQ(::posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~Child() {
    std::fclose(out_);
    if (pid_ > 0) wait();
  }

  // The next stdout line without its newline; nullopt at end of output.
  std::optional<std::string> next_line() {
    char* text = nullptr;
    std::size_t capacity = 0;
    const ssize_t length = ::getline(&text, &capacity, out_);
    std::optional<std::string> line;
    if (length > 0) line = std::string(text, static_cast<std::size_t>(length) - 1);
    std::free(text);
    return line;
  }
  std::string rest() {
    std::string text;
    while (auto line = next_line()) text += *line + "\n";
    return text;
  }
  void interrupt() { ::kill(pid_, SIGINT); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return exit_code(status);
  }

 private:
  pid_t pid_ = 0;
  std::FILE* out_ = nullptr;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Pillow's view of each file after a full decode: "FORMAT WxH".
std::vector<std::string> pillow_describe(const std::vector<fs::path>& files) {
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
      "  im = Image.open(p)\n  im.load()\n  print(im.format, \"%dx%d\" % im.size)'";
  for (const fs::path& file : files) command += " " + quote(file);
  const auto described = orveth::test::capture(command);
  EXPECT_EQ(described.status, 0) << command;
  return lines_of(described.out);
}

// Every file below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) names.insert(fs::relative(item.path(), root).native());
  }
  return names;
}

bool has_temporaries(const fs::path& root) {
  for (const std::string& name : files_below(root)) {
    if (fs::path(name).filename().native().starts_with(".orveth-tmp-")) return true;
  }
  return false;
}

class CliTest : public ::testing::Test {
 protected:
  // A picture with some structure, so encoders have work and outputs differ.
  static Raster picture(std::uint32_t width, std::uint32_t height, bool alpha) {
    Raster raster{
        .width = width,
        .height = height,
        .layout = alpha ? orveth::codec::PixelLayout::Rgba8 : orveth::codec::PixelLayout::Rgb8};
    const std::size_t channels = alpha ? 4 : 3;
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
    const auto bytes = ext == ".jpg" ? orveth::codec::encode_jpeg(picture(width, height, false), 90)
                       : ext == ".png"
                           ? orveth::codec::encode_png(picture(width, height, true))
                           : orveth::codec::encode_webp(picture(width, height, true), 90);
    ASSERT_TRUE(bytes.ok());
    orveth::test::write_bytes(path, *bytes);
  }

  Outcome run(std::vector<std::string> args) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    args.insert(args.begin(), kProgram);
    auto argv = argv_of(args);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome{exit_code(status), read_file(out), read_file(err)};
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  // A folder of mixed formats with a nested folder and a file that is no image.
  fs::path mixed_folder() {
    const fs::path in = dir_ / "assets";
    write_image(in / "a.png", 40, 30);
    write_image(in / "b.jpg", 40, 30);
    write_image(in / "c.webp", 40, 30);
    write_image(in / "icons" / "d.png", 16, 16);
    write_image(in / "icons" / "small" / "e.jpg", 8, 8);
    orveth::test::write_file(in / "notes.txt", "not an image");
    return in;
  }

  orveth::test::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(CliTest, OutDirKeepsTheFolderStructureAndTheNamesBesideTheSource) {
  const fs::path in = mixed_folder();
  const std::set<std::string> sources = files_below(in);
  const fs::path out = dir_ / "dist" / "img";

  const Outcome first = run({"--out-dir", out.native(), "--jobs", "2", in.native()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(files_below(out),
            (std::set<std::string>{"a_OPTIMIZED.png", "b_OPTIMIZED.jpg", "c_OPTIMIZED.webp",
                                   "icons/d_OPTIMIZED.png", "icons/small/e_OPTIMIZED.jpg"}));
  EXPECT_EQ(files_below(in), sources) << "nothing is written beside the sources";
  EXPECT_EQ(pillow_describe({out / "a_OPTIMIZED.png", out / "b_OPTIMIZED.jpg",
                             out / "c_OPTIMIZED.webp", out / "icons/small/e_OPTIMIZED.jpg"}),
            (std::vector<std::string>{"PNG 40x30", "JPEG 40x30", "WEBP 40x30", "JPEG 8x8"}));

  // A second run counts up past the names taken, as beside the source; a file
  // given by name goes straight into the folder.
  const Outcome second =
      run({"--out-dir", out.native(), in.native(), (in / "icons" / "d.png").native()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(files_below(out).contains("a_OPTIMIZED-1.png"));
  EXPECT_TRUE(files_below(out).contains("icons/d_OPTIMIZED-1.png"));
  EXPECT_FALSE(files_below(out).contains("d_OPTIMIZED.png")) << "first occurrence wins";

  // --overwrite writes the plain names under the folder.
  const Outcome plain =
      run({"--out-dir", (dir_ / "plain").native(), "--overwrite", "--format", "webp", in.native()});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(
      files_below(dir_ / "plain"),
      (std::set<std::string>{"a.webp", "b.webp", "c.webp", "icons/d.webp", "icons/small/e.webp"}));
  EXPECT_EQ(files_below(in), sources);
}

TEST_F(CliTest, NonTerminalRunPrintsOneLinePerFileThenTheSummary) {
  const fs::path in = mixed_folder();
  const Outcome outcome = run({in.native()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  std::set<std::string> named;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string source = lines[i].substr(0, lines[i].find(" -> "));
    named.insert(fs::relative(source, in).native());
    EXPECT_NE(lines[i].find("_OPTIMIZED."), std::string::npos) << lines[i];
  }
  EXPECT_EQ(named, (std::set<std::string>{"a.png", "b.jpg", "c.webp", "icons/d.png",
                                          "icons/small/e.jpg"}));
  EXPECT_TRUE(lines[5].starts_with("Done: 5 optimized | ")) << lines[5];
  EXPECT_TRUE(lines[5].ends_with("% saved)")) << lines[5];
}

TEST_F(CliTest, OnATerminalOneBarIsRedrawnInPlaceThenTheSummary) {
  const fs::path in = mixed_folder();
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string screen = ::ptsname(terminal);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, screen.c_str(), O_RDWR | O_NOCTTY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {kProgram, "--jobs", "1", in.native()};
  auto argv = argv_of(args);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  std::string shown;
  char buffer[4096];
  for (;;) {  // until the child has closed the terminal (EIO)
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  EXPECT_EQ(exit_code(status), 0) << read_file(dir_ / "stderr.txt");

  const std::string redraw = "\r\x1b[K[";
  EXPECT_NE(shown.find(redraw + "#"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/5 files"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" saved"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("_OPTIMIZED"), std::string::npos) << "no per-file lines on a terminal";
  const auto lines = lines_of(shown);
  ASSERT_FALSE(lines.empty());
  std::string last = lines.back();
  if (last.ends_with('\r')) last.pop_back();
  last = last.substr(last.rfind("\x1b[K") == std::string::npos ? 0 : last.rfind("\x1b[K") + 3);
  EXPECT_TRUE(last.starts_with("Done: 5 optimized | ")) << last;
  EXPECT_EQ(lines.size(), 1u) << "the bar stays on one line: " << shown;
}

TEST_F(CliTest, PresetsSetTheirRowAndExplicitOptionsOverrideIt) {
  write_image(dir_ / "in" / "wide.jpg", 2000, 1000);
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // Pillow's format and size of the one output
  };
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
  ASSERT_TRUE(orveth::test::run("exiftool -q -overwrite_original -Make=Canon " + quote(source)));
  struct Case {
    std::vector<std::string> args;
    std::string make;  // what exiftool reads in the output
  };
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
  const Json batch = Json::parse(outcome.out);  // the whole of stdout
  std::vector<std::string> keys;
  for (const auto& item : batch.items()) keys.push_back(item.key());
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
  EXPECT_EQ(batch["total_output"], total_output);
  EXPECT_TRUE(batch["total_savings_percent"].is_number_float());

  const Outcome listed = run({"--json", "--dry-run", in.native()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const Json entries = Json::parse(listed.out);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].size(), 7u);  // FileEntry: id, path, filename, format, width, height, size
}

TEST_F(CliTest, DryRunListsFormatSizeAndDimensionsAndWritesNothing) {
  const fs::path in = mixed_folder();
  const std::set<std::string> before = files_below(dir_);
  const Outcome outcome = run({"--dry-run", "--preset", "web", in.native()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(files_below(dir_), before);
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  bool found = false;
  for (const std::string& line : lines) {
    if (line.ends_with("/c.webp")) {
      found = true;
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
  const Case cases[] = {
      {{"--quality", "0", in}, "--quality accepts a whole number from 1 to 100, not 0"},
      {{"--quality", "101", in}, "--quality accepts a whole number from 1 to 100, not 101"},
      {{"--quality", "8x", in}, "--quality accepts a whole number from 1 to 100, not 8x"},
      {{"--preset", "print", in}, "--preset accepts web, email or archive, not print"},
      {{"--format", "jpeg", in}, "--format accepts keep, jpg, png or webp, not jpeg"},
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
  EXPECT_EQ(files_below(dir_), before);
}

TEST_F(CliTest, AFailingFileIsNamedOnStderrAndExitsOne) {
  write_image(dir_ / "in" / "good.png", 8, 8);
  orveth::test::write_file(dir_ / "in" / "notes.jpg", "plain text, not a JPEG");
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

// Enough work that a Ctrl-C lands while most files are still waiting.
class CliInterruptTest : public CliTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 120; ++i) {
      write_image(dir_ / "in" / ("img" + std::to_string(i) + ".png"), 64, 64);
    }
  }

  std::vector<std::string> args() const {
    return {"--format", "png", "--png-level", "max", "--jobs", "2", (dir_ / "in").native()};
  }

  // Every output is whole: Pillow decodes each one completely.
  void expect_outputs_whole(std::size_t expected) {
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
  Child cli(args(), dir_ / "stderr.txt");
  ASSERT_TRUE(cli.next_line().has_value());  // the batch is running
  cli.interrupt();
  const auto lines = lines_of(cli.rest());
  EXPECT_EQ(cli.wait(), 130);
  ASSERT_FALSE(lines.empty());
  const std::string& summary = lines.back();
  EXPECT_TRUE(summary.starts_with("Done: ")) << summary;
  EXPECT_NE(summary.find(" cancelled | "), std::string::npos) << summary;
  const std::size_t optimized = std::stoul(summary.substr(6));
  EXPECT_EQ(optimized, lines.size());  // one line per written file, plus the summary and the first
  EXPECT_LT(optimized, 120u);
  EXPECT_FALSE(has_temporaries(dir_));
  expect_outputs_whole(optimized);
}

TEST_F(CliInterruptTest, SecondCtrlCStopsAtOnceLeavingNoTemporaryFile) {
  const fs::path err = dir_ / "stderr.txt";
  Child cli(args(), err);
  ASSERT_TRUE(cli.next_line().has_value());
  cli.interrupt();
  // Signals of one kind do not queue: wait until the first was taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_file(err).find("cancelling") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  cli.interrupt();
  const std::string rest = cli.rest();
  EXPECT_EQ(cli.wait(), 130);
  EXPECT_EQ(rest.find("Done: "), std::string::npos) << "no summary after a stop at once";
  EXPECT_NE(read_file(err).find("stopped"), std::string::npos);
  EXPECT_FALSE(has_temporaries(dir_));
  std::size_t written = 0;
  for (const std::string& name : files_below(dir_ / "in")) {
    written += name.find("_OPTIMIZED") != std::string::npos;
  }
  expect_outputs_whole(written);
}

TEST_F(CliTest, HelpVersionAndManPageShareOneText) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"SYNOPSIS", "orveth-cli [OPTIONS] PATH...", "--preset NAME",
                           "--out-dir DIR", "--dry-run", "EXIT STATUS", "130"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  for (const std::string& line : lines_of(help.out)) EXPECT_LE(line.size(), 80u) << line;

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orveth-cli 1.1.6\n");

  // man renders the installed page; its text carries the same options.
  const fs::path page = ORVETH_BUILD_DIR "/share/man/man1/orveth-cli.1";
  ASSERT_TRUE(fs::exists(page));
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

}  // namespace
