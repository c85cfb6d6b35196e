#include "commands/pipeline.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <limits.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
#include "platform/codec/orientation.h"
#include "platform/codec/resample.h"
#include "support/test_support.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;
using codec::PixelLayout;
using codec::Raster;
using test::capture;
using test::CommandOutput;
using test::names_in;
using test::pil_decode;
using test::PilImage;
using test::quote;
using test::read_file;
using test::TempDir;
using test::write_bytes;

// One file outside a batch: its own registry of output names.
FileResult process_alone(const FileEntry& entry, const OptimizeOptions& options, bool overwrite) {
  OutputClaims claims;
  return process_file(entry, options, overwrite, claims);
}

// A deterministic pattern with varying alpha, so that lost or altered samples show.
Raster pattern(std::uint32_t width, std::uint32_t height, PixelLayout layout = PixelLayout::Rgba8) {
  Raster raster{width, height, layout, {}};
  raster.pixels.resize(raster.stride() * height);
  for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
    raster.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 251);
  }
  return raster;
}

fs::path write_png(const fs::path& path, const Raster& rgba) {
  auto png = codec::encode_png(rgba);
  EXPECT_TRUE(png.ok());
  write_bytes(path, *png);
  return path;
}

FileEntry entry_for(const fs::path& path, std::string format) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return FileEntry{"id-" + path.filename().native(),
                   path.native(),
                   path.filename(),
                   std::move(format),
                   0,
                   0,
                   ec ? 0 : size};
}

OptimizeOptions options_for(OutputFormat format, std::uint8_t quality = 80) {
  OptimizeOptions options;
  options.format = format;
  options.quality = quality;
  options.png_opt_level = PngOptLevel::Fast;
  return options;
}

// A source photo.png in a new `folder`: a small PNG holding, ahead of its
// pixels, a private chunk of 256 MiB of zeros (a sparse run that costs no
// disk), which the decoder reads through before it decodes. Returns the entry
// that names it.
FileEntry slow_entry(const fs::path& folder, std::string format) {
  fs::create_directory(folder);
  const fs::path source = folder / "photo.png";
  const auto png = codec::encode_png(pattern(4, 4));
  constexpr std::size_t kHead = 8 + 25;  // the signature and IHDR
  constexpr std::uint32_t kFill = 256u << 20;
  const std::vector<std::uint8_t> zeros(1u << 20);
  std::uint32_t crc = libdeflate_crc32(0, "slOw", 4);
  for (std::uint32_t done = 0; done < kFill; done += zeros.size()) {
    crc = libdeflate_crc32(crc, zeros.data(), zeros.size());
  }
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::ofstream out(source, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), kHead);
  out << be32(kFill) << "slOw";
  out.seekp(kHead + 8 + kFill);
  out << be32(crc);
  out.write(reinterpret_cast<const char*>(png->data()) + kHead,
            static_cast<std::streamsize>(png->size() - kHead));
  out.close();
  return FileEntry{"slow", source.native(), "photo.png", std::move(format), 0, 0, 10};
}

// Runs process_file on a slow entry; `meanwhile` runs as soon as the pipeline
// has opened the source, while it still reads the zeros.
FileResult process_while_reading(const FileEntry& entry, const OptimizeOptions& options,
                                 const std::function<void()>& meanwhile) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  EXPECT_GE(::inotify_add_watch(watch, entry.path.c_str(), IN_OPEN), 0);
  FileResult result;
  std::thread worker([&] { result = process_alone(entry, options, false); });
  alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
  EXPECT_GT(::read(watch, event, sizeof event), 0);
  meanwhile();
  worker.join();
  ::close(watch);
  return result;
}

void expect_failed(const FileResult& result, const FileEntry& entry, const std::string& error) {
  EXPECT_EQ(result.id, entry.id);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.output_path, std::nullopt);
  EXPECT_EQ(result.original_size, entry.size);
  EXPECT_EQ(result.output_size, std::nullopt);
  EXPECT_EQ(result.savings_percent, std::nullopt);
  EXPECT_EQ(result.error, error);
}

// Keeps writes above `bytes` from succeeding for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit previous_;
  sighandler_t handler_;
};

TEST(ResizeTarget, FollowsTheModeAndBounds) {
  struct Case {
    std::uint32_t w, h;
    ResizeMode mode;
    std::optional<std::uint32_t> max_w, max_h;
    std::optional<PixelSize> expected;
  };
  const auto none = std::nullopt;
  for (const Case& c : {
           Case{4000, 3000, ResizeMode::FitWithin, 1920, 1080, PixelSize{1440, 1080}},
           Case{1000, 500, ResizeMode::FitWithin, 2000, 2000, none},  // never enlarged
           Case{1000, 500, ResizeMode::FitWithin, 1000, 500, none},
           Case{1000, 500, ResizeMode::FitWithin, 400, 2000, PixelSize{400, 200}},
           Case{1000, 500, ResizeMode::FitWithin, 250, none, PixelSize{250, 125}},
           Case{1000, 500, ResizeMode::FitWithin, none, 100, PixelSize{200, 100}},
           Case{4, 3, ResizeMode::FitWithin, 2, none, PixelSize{2, 2}},         // 1.5 rounds up
           Case{1001, 1, ResizeMode::FitWithin, 500, none, PixelSize{500, 1}},  // raised to 1
           Case{1000, 500, ResizeMode::FitWithin, 0, none, PixelSize{1, 1}},
           Case{1000, 500, ResizeMode::None, 10, 10, none},
           Case{1000, 500, ResizeMode::Exact, 300, none, PixelSize{300, 500}},
           Case{1000, 500, ResizeMode::Exact, 3000, 10, PixelSize{3000, 10}},
           Case{1000, 500, ResizeMode::Exact, 1000, 500, none},
           Case{1000, 500, ResizeMode::Exact, 0, none, PixelSize{0, 500}},
       }) {
    OptimizeOptions options;
    options.resize_mode = c.mode;
    options.max_width = c.max_w;
    options.max_height = c.max_h;
    EXPECT_EQ(resize_target(c.w, c.h, options), c.expected)
        << c.w << "x" << c.h << " " << to_string(c.mode);
  }
}

TEST(ProcessFile, FailsToOpenWhatCannotBeDecoded) {
  TempDir dir;
  const auto png = codec::encode_png(pattern(4, 4));
  ASSERT_TRUE(png.ok());
  write_bytes(dir / "photo.avif", *png);
  write_bytes(dir / "notes.txt", *png);
  write_bytes(dir / "png-inside.jpg", *png);
  struct Case {
    std::string name, format, error;
  };
  for (const Case& c : {
           Case{"missing.png", "png",
                "Failed to open image: No such file or directory (os error 2)"},
           // Opening comes before the extension is judged.
           Case{"missing.avif", "avif",
                "Failed to open image: No such file or directory (os error 2)"},
           Case{"photo.avif", "avif",
                "Failed to open image: Format error decoding Avif: BMFF parsing failed"},
           Case{
               "notes.txt", "png",
               "Failed to open image: The file extension `.\"txt\"` was not recognized as an image "
               "format"},
       }) {
    const FileEntry entry = entry_for(dir / c.name, c.format);
    const FileResult result = process_alone(entry, options_for(OutputFormat::Keep), false);
    expect_failed(result, entry, c.error);
    EXPECT_TRUE(result.warnings.empty()) << c.name;
  }
  // The decoder is chosen by the extension, so PNG data named .jpg fails in the
  // JPEG decoder with its own description.
  const FileEntry mismatched = entry_for(dir / "png-inside.jpg", "jpg");
  const FileResult result = process_alone(mismatched, options_for(OutputFormat::Png), false);
  const auto decoded = codec::decode_file(mismatched.path);
  ASSERT_FALSE(decoded.ok());
  expect_failed(result, mismatched, "Failed to open image: " + decoded.error());
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"notes.txt", "photo.avif", "png-inside.jpg"}));
}

// The system reads a path only up to a NUL. An entry whose path carries one
// names no file: it must fail rather than re-encode (and name its output
// after) the file the shorter path names.
TEST(ProcessFile, APathWithANulFailsAndTouchesNothing) {
  TempDir dir;
  const auto png = codec::encode_png(pattern(4, 4));
  ASSERT_TRUE(png.ok());
  write_bytes(dir / "a.png", *png);
  FileEntry entry = entry_for(dir / "a.png", "png");
  entry.path += std::string(1, '\0') + "junk.png";
  for (bool overwrite : {false, true}) {
    const FileResult result = process_alone(entry, options_for(OutputFormat::Keep), overwrite);
    expect_failed(result, entry, "Failed to open image: Invalid argument (os error 22)");
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.png"}));
}

// The source's folder is removed while the pipeline reads the source, so the
// output's folder is absent by the time the extension is judged: a refused extension must leave it
// absent, while an accepted one makes it again.
TEST(ProcessFile, RefusesExtensionsWithoutAnEncoderBeforeMakingAFolder) {
  struct Case {
    std::string format;
    bool refused;
  };
  for (const Case& c :
       {Case{"gif", true}, Case{"JPG", true}, Case{"avi", true}, Case{"png", false}}) {
    TempDir dir;
    const fs::path folder = dir / "sub";
    const FileEntry entry = slow_entry(folder, c.format);
    const FileResult result = process_while_reading(entry, options_for(OutputFormat::Keep), [&] {
      fs::remove(entry.path);
      fs::remove(folder);
    });
    if (c.refused) {
      expect_failed(result, entry, "Unsupported output format: " + c.format);
      EXPECT_TRUE(fs::is_empty(dir.path())) << c.format;  // no folder, no output, no temp file
    } else {
      EXPECT_EQ(result.output_path, (folder / "photo_OPTIMIZED.png").native());
      EXPECT_EQ(names_in(folder), std::vector<std::string>{"photo_OPTIMIZED.png"});
    }
  }
}

// The source's folder is swapped for a plain file while the pipeline reads the
// source, so the folder cannot be made again.
TEST(ProcessFile, ReportsAnOutputFolderThatCannotBeCreated) {
  TempDir dir;
  const fs::path folder = dir / "sub";
  const FileEntry entry = slow_entry(folder, "png");
  const FileResult result = process_while_reading(entry, options_for(OutputFormat::Png), [&] {
    fs::remove(entry.path);
    fs::remove(folder);
    std::ofstream(folder) << "now a file";
  });
  expect_failed(result, entry, "Cannot create output directory: Not a directory (os error 20)");
}

TEST(ProcessFile, ReportsEncoderFailures) {
  TempDir dir;
  const fs::path small = write_png(dir / "small.png", pattern(6, 4));
  const fs::path wide_jpeg = write_png(dir / "wide-jpeg.png", pattern(65536, 1));
  const fs::path wide_webp = write_png(dir / "wide-webp.png", pattern(16384, 1));
  OptimizeOptions zero_width = options_for(OutputFormat::Jpg);
  zero_width.resize_mode = ResizeMode::Exact;
  zero_width.max_width = 0;
  const std::string jpeg_dimensions =
      "JPEG encode error: The Image's dimensions are either too small or too large";
  struct Case {
    fs::path source;
    OptimizeOptions options;
    std::string error_prefix;  // complete unless it ends the text of a libwebp failure
  };
  OptimizeOptions png_zero = zero_width, webp_zero = zero_width;
  png_zero.format = OutputFormat::Png;
  webp_zero.format = OutputFormat::Webp;
  for (const Case& c : {
           Case{small, zero_width, jpeg_dimensions},
           Case{wide_jpeg, options_for(OutputFormat::Jpg), jpeg_dimensions},
           Case{small, png_zero, "PNG encode error: Invalid image dimensions: 0x4"},
           Case{small, webp_zero, "WebP encoding failed: "},
           Case{wide_webp, options_for(OutputFormat::Webp), "WebP encoding failed: "},
           Case{small, options_for(OutputFormat::Webp, 150), "WebP encoding failed: "},
       }) {
    const FileEntry entry = entry_for(c.source, "png");
    const FileResult result = process_alone(entry, c.options, false);
    EXPECT_FALSE(result.success) << c.error_prefix;
    ASSERT_TRUE(result.error.has_value());
    if (c.error_prefix.ends_with(": ")) {
      EXPECT_TRUE(result.error->starts_with(c.error_prefix)) << *result.error;
      EXPECT_GT(result.error->size(), c.error_prefix.size());
    } else {
      expect_failed(result, entry, c.error_prefix);
    }
  }
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"small.png", "wide-jpeg.png", "wide-webp.png"}));
}

TEST(ProcessFile, WidthLimitsOfEachEncoder) {
  TempDir dir;
  const FileEntry png_wide = entry_for(write_png(dir / "a.png", pattern(16384, 1)), "png");
  const FileResult as_png = process_alone(png_wide, options_for(OutputFormat::Png), false);
  ASSERT_TRUE(as_png.success) << as_png.error.value_or("");
  EXPECT_EQ(pil_decode(*as_png.output_path).size, "16384x1");

  const FileEntry webp_edge = entry_for(write_png(dir / "b.png", pattern(16383, 1)), "png");
  const FileResult as_webp = process_alone(webp_edge, options_for(OutputFormat::Webp), false);
  ASSERT_TRUE(as_webp.success) << as_webp.error.value_or("");
  EXPECT_EQ(pil_decode(*as_webp.output_path).size, "16383x1");

  // libjpeg-turbo's own ceiling is 65500, below the format's 65535.
  const FileEntry jpeg_wide = entry_for(write_png(dir / "c.png", pattern(65500, 1)), "png");
  const FileResult as_jpeg = process_alone(jpeg_wide, options_for(OutputFormat::Jpg), false);
  ASSERT_TRUE(as_jpeg.success) << as_jpeg.error.value_or("");
  EXPECT_EQ(pil_decode(*as_jpeg.output_path).size, "65500x1");
}

TEST(ProcessFile, ReportsAWriteThatFails) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(64, 64)), "png");
  const std::string too_large = "Failed to write temp file: File too large (os error 27)";
  {
    FileSizeLimit limit(100);
    expect_failed(process_alone(entry, options_for(OutputFormat::Png), false), entry,
                  "Failed to write output: " + too_large);
    FileEntry avif = entry;
    avif.format = "avif";
    const FileResult kept = process_alone(avif, options_for(OutputFormat::Keep), false);
    expect_failed(kept, avif, "Failed to write output: " + too_large);
    EXPECT_TRUE(kept.warnings.empty());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.png"});

  // Overwrite onto a non-empty folder: the rename fails and no temp file stays.
  fs::create_directory(dir / "photo.webp");
  std::ofstream(dir / "photo.webp" / "inside") << "x";
  expect_failed(process_alone(entry, options_for(OutputFormat::Webp), true), entry,
                "Failed to write output: Failed to rename temp to output: Is a directory (os "
                "error 21)");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo.png", "photo.webp"}));

  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const FileResult result = process_alone(entry, options_for(OutputFormat::Png), false);
    fs::permissions(dir.path(), fs::perms::owner_all);
    expect_failed(result, entry,
                  "Failed to write output: Failed to write temp file: Permission denied (os "
                  "error 13)");
  }
}

TEST(ProcessFile, NamesOutputsBesideTheSourceAndOverwrites) {
  TempDir dir;
  const Raster pixels = pattern(8, 8);
  const FileEntry png = entry_for(write_png(dir / "photo.png", pixels), "png");
  const OptimizeOptions keep = options_for(OutputFormat::Keep);
  for (const std::string expected :
       {"photo_OPTIMIZED.png", "photo_OPTIMIZED-1.png", "photo_OPTIMIZED-2.png"}) {
    EXPECT_EQ(process_alone(png, keep, false).output_path, (dir / expected).native());
  }
  fs::create_directory(dir / "photo_OPTIMIZED.webp");
  EXPECT_EQ(process_alone(png, options_for(OutputFormat::Webp), false).output_path,
            (dir / "photo_OPTIMIZED-1.webp").native());

  const FileEntry hidden = entry_for(write_png(dir / ".hidden.png", pixels), "png");
  EXPECT_EQ(process_alone(hidden, keep, false).output_path,
            (dir / ".hidden_OPTIMIZED.png").native());
  const FileEntry odd = entry_for(write_png(dir / "bad\xff.png", pixels), "png");
  EXPECT_EQ(process_alone(odd, keep, false).output_path, (dir / "output_OPTIMIZED.png").native());

  // photo.jpeg arrives as "jpg": keep names photo_OPTIMIZED.jpg beside it, and
  // overwrite writes photo.jpg while photo.jpeg stays as it was.
  const auto jpeg = codec::encode_jpeg(pattern(8, 8, PixelLayout::Rgb8), 90);
  write_bytes(dir / "photo.jpeg", *jpeg);
  const FileEntry jpeg_entry = entry_for(dir / "photo.jpeg", "jpg");
  EXPECT_EQ(process_alone(jpeg_entry, keep, false).output_path,
            (dir / "photo_OPTIMIZED.jpg").native());
  EXPECT_EQ(process_alone(jpeg_entry, keep, true).output_path, (dir / "photo.jpg").native());
  EXPECT_EQ(read_file(dir / "photo.jpeg"), std::string(jpeg->begin(), jpeg->end()));
  EXPECT_TRUE(fs::is_regular_file(dir / "photo.jpg"));

  // Overwrite with the same extension replaces the source in one step.
  const std::string before = read_file(png.path);
  OptimizeOptions to_png = options_for(OutputFormat::Png);
  to_png.resize_mode = ResizeMode::Exact;
  to_png.max_width = 4;
  const FileResult replaced = process_alone(png, to_png, true);
  EXPECT_EQ(replaced.output_path, png.path);
  EXPECT_NE(read_file(png.path), before);
  EXPECT_EQ(pil_decode(png.path).size, "4x8");
  for (const auto& name : names_in(dir.path())) EXPECT_FALSE(name.starts_with(".orveth-tmp-"));
}

// photo.png and photo.jpg, 8 x 8 each, in `dir`.
std::array<FileEntry, 2> two_sources_of_one_stem(const fs::path& dir) {
  write_png(dir / "photo.png", pattern(8, 8));
  write_bytes(dir / "photo.jpg", *codec::encode_jpeg(pattern(8, 8, PixelLayout::Rgb8), 80));
  return {entry_for(dir / "photo.png", "png"), entry_for(dir / "photo.jpg", "jpg")};
}

// `writers` threads each write one of the two sources of `dir` beside it as
// WebP at once, sharing `shared` claims or, without it, each with claims of its
// own. Every write succeeds with a name of its own, and its output is whole.
std::set<std::string> race_writers(const fs::path& dir, int writers, OutputClaims* shared) {
  const std::array<FileEntry, 2> sources = two_sources_of_one_stem(dir);
  std::vector<FileResult> results(writers);
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    threads.emplace_back([&, i] {
      OutputClaims own;
      results[i] = process_file(sources[i % 2], options_for(OutputFormat::Webp), false,
                                shared ? *shared : own);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> paths;
  for (const FileResult& result : results) {
    EXPECT_TRUE(result.success) << result.error.value_or("");
    if (!result.success) continue;
    paths.insert(*result.output_path);
    EXPECT_EQ(fs::file_size(*result.output_path), *result.output_size);
  }
  EXPECT_EQ(paths.size(), std::size_t(writers));
  EXPECT_EQ(names_in(dir).size(), std::size_t(writers) + 2);
  return paths;
}

TEST(ProcessFile, ConcurrentWritersOfOneStemKeepEveryOutput) {
  TempDir dir;
  OutputClaims claims;
  const std::set<std::string> paths = race_writers(dir.path(), 16, &claims);
  EXPECT_TRUE(paths.contains((dir / "photo_OPTIMIZED.webp").native()));
  EXPECT_TRUE(paths.contains((dir / "photo_OPTIMIZED-15.webp").native()));
}

// An entry that says "jpeg" rather than intake's "jpg" keeps that extension
// and still gets the JPEG encoder, beside the source and in overwrite mode.
TEST(ProcessFile, KeepsAJpegEntryAsJpegUnderItsOwnExtension) {
  TempDir dir;
  write_bytes(dir / "photo.jpeg", *codec::encode_jpeg(pattern(8, 8, PixelLayout::Rgb8), 90));
  const FileEntry entry = entry_for(dir / "photo.jpeg", "jpeg");
  OptimizeOptions keep = options_for(OutputFormat::Keep);
  keep.resize_mode = ResizeMode::Exact;  // a replaced source shows by its new width
  keep.max_width = 4;
  struct Case {
    bool overwrite;
    std::string name;
  };
  for (const Case& c : {Case{false, "photo_OPTIMIZED.jpeg"}, Case{true, "photo.jpeg"}}) {
    const FileResult result = process_alone(entry, keep, c.overwrite);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.output_path, (dir / c.name).native());
    const CommandOutput ppm = capture("djpeg -pnm " + quote(dir / c.name));
    EXPECT_EQ(ppm.status, 0) << c.name;
    EXPECT_TRUE(ppm.out.starts_with("P6\n4 8\n255\n")) << ppm.out.substr(0, 16);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo.jpeg", "photo_OPTIMIZED.jpeg"}));
}

TEST(ProcessFile, OverwriteToAnotherFormatReplacesThatFileAndKeepsTheSource) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(8, 6)), "png");
  const std::string source_bytes = read_file(entry.path);
  std::ofstream(dir / "photo.webp") << "an older photo.webp";
  const FileResult result = process_alone(entry, options_for(OutputFormat::Webp), true);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.output_path, (dir / "photo.webp").native());
  EXPECT_EQ(fs::file_size(dir / "photo.webp"), *result.output_size);
  const CommandOutput info = capture("dwebp " + quote(dir / "photo.webp") + " -o /dev/null 2>&1");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Dimensions: 8 x 6  (with alpha)"), std::string::npos) << info.out;
  EXPECT_EQ(read_file(entry.path), source_bytes);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo.png", "photo.webp"}));
}

// Overwrite mode writes the extension in lower case, so on a case-sensitive
// file system photo.PNG to png is a new photo.png and the source stays.
TEST(ProcessFile, OverwriteOfAnUpperCaseExtensionWritesTheLowerCaseName) {
  TempDir dir;
  const Raster pixels = pattern(8, 6);
  const FileEntry entry = entry_for(write_png(dir / "photo.PNG", pixels), "png");
  if (fs::exists(dir / "photo.png")) GTEST_SKIP() << "this file system folds case";
  const std::string source_bytes = read_file(entry.path);
  const FileResult result = process_alone(entry, options_for(OutputFormat::Png), true);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.output_path, (dir / "photo.png").native());
  const PilImage decoded = pil_decode(dir / "photo.png");
  EXPECT_EQ(decoded.size, "8x6");
  EXPECT_TRUE(decoded.rgba == std::string(pixels.pixels.begin(), pixels.pixels.end()));
  EXPECT_EQ(read_file(entry.path), source_bytes);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo.PNG", "photo.png"}));
}

// Overwrite mode claims no names: photo.png and photo.jpg converted to webp in
// one batch both target photo.webp, and the last rename leaves its whole file.
TEST(ProcessFile, OverwriteFromTwoSourcesOfOneStemLeavesOneWholeOutput) {
  TempDir dir;
  const std::array<FileEntry, 2> sources = two_sources_of_one_stem(dir.path());
  const std::string originals[] = {read_file(sources[0].path), read_file(sources[1].path)};
  const fs::path target = dir / "photo.webp";
  const OptimizeOptions webp = options_for(OutputFormat::Webp);
  std::set<std::string> encodes;  // each source's output when written alone
  for (const FileEntry& source : sources) {
    ASSERT_TRUE(process_alone(source, webp, true).success);
    EXPECT_EQ(capture("dwebp -quiet " + quote(target) + " -o /dev/null").status, 0);
    encodes.insert(read_file(target));
  }
  ASSERT_EQ(encodes.size(), 2u);

  for (int round = 0; round < 20; ++round) {
    fs::remove(target);
    OutputClaims claims;  // one batch
    FileResult results[2];
    std::thread other([&] { results[1] = process_file(sources[1], webp, true, claims); });
    results[0] = process_file(sources[0], webp, true, claims);
    other.join();
    for (const FileResult& result : results) {
      ASSERT_TRUE(result.success) << result.error.value_or("");
      EXPECT_EQ(result.output_path, target.native());
    }
    EXPECT_TRUE(encodes.contains(read_file(target))) << "round " << round;
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"photo.jpg", "photo.png", "photo.webp"}));
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_file(sources[i].path), originals[i]);
}

// avifdec's reading of an output: its --info lines and its pixels (through a
// PNG that Pillow reads).
struct AvifdecView {
  std::string info;
  PilImage image;
};
AvifdecView avifdec(const fs::path& avif) {
  AvifdecView view;
  const CommandOutput info = capture("avifdec --info " + quote(avif));
  EXPECT_EQ(info.status, 0) << avif;
  view.info = info.out;
  const fs::path png = avif.string() + ".png";
  EXPECT_EQ(capture("avifdec " + quote(avif) + " " + quote(png) + " >/dev/null").status, 0);
  view.image = pil_decode(png);
  fs::remove(png);
  return view;
}

double mean_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
  }
  return sum / static_cast<double>(a.size());
}

// A picture with detail, as AVIF: its size and alpha kept, 4:2:0 below
// quality 90 and 4:4:4 from 90, and closer to the source (and larger) as the
// quality number rises; an AVIF source kept in its format stays AVIF.
TEST(ProcessFile, WritesAvifThatAvifdecReads) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 -c \"from PIL import Image; "
                        "m = Image.effect_mandelbrot((90, 61), (-2, -1.2, 1, 1.2), 40); "
                        "g = Image.linear_gradient('L').resize((90, 61)); "
                        "im = Image.merge('RGBA', (g, m, m.transpose(Image.ROTATE_180), g)); "
                        "im.save('" + (dir / "photo.png").string() + "')\""}));
  const PilImage source = pil_decode(dir / "photo.png");
  const FileEntry entry = entry_for(dir / "photo.png", "png");
  double last_difference = 256;
  std::uint64_t last_size = 0;
  for (const int quality : {20, 50, 89, 90, 100}) {
    SCOPED_TRACE(quality);
    const FileResult result =
        process_alone(entry, options_for(OutputFormat::Avif, static_cast<std::uint8_t>(quality)), true);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.output_path, (dir / "photo.avif").native());
    EXPECT_TRUE(result.warnings.empty());
    const AvifdecView view = avifdec(dir / "photo.avif");
    EXPECT_NE(view.info.find("Resolution     : 90x61"), std::string::npos) << view.info;
    EXPECT_NE(view.info.find("Bit Depth      : 8"), std::string::npos) << view.info;
    EXPECT_NE(view.info.find(quality < 90 ? "Format         : YUV420" : "Format         : YUV444"),
              std::string::npos)
        << view.info;
    EXPECT_EQ(view.image.size, "90x61");
    // The alpha gradient survives: compare the alpha channel alone.
    std::string alpha, source_alpha;
    for (std::size_t i = 3; i < source.rgba.size(); i += 4) {
      alpha += view.image.rgba[i];
      source_alpha += source.rgba[i];
    }
    EXPECT_LT(mean_difference(alpha, source_alpha), 6);
    const double difference = mean_difference(view.image.rgba, source.rgba);
    EXPECT_LT(difference, last_difference);
    EXPECT_GT(*result.output_size, last_size);
    last_difference = difference;
    last_size = *result.output_size;
  }

  // An AVIF source with format keep: AVIF again, beside it, no warnings.
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "avifenc -s 10 " + quote(dir / "photo.png") + " " +
                        quote(dir / "shot.avif") + " >/dev/null"}));
  const FileEntry avif = entry_for(dir / "shot.avif", "avif");
  const FileResult kept = process_alone(avif, options_for(OutputFormat::Keep), false);
  ASSERT_TRUE(kept.success) << kept.error.value_or("");
  EXPECT_EQ(kept.output_path, (dir / "shot_OPTIMIZED.avif").native());
  EXPECT_TRUE(kept.warnings.empty());
  EXPECT_EQ(avifdec(dir / "shot_OPTIMIZED.avif").image.size, "90x61");
}

TEST(ProcessFile, OutputsDecodeWithIndependentTools) {
  TempDir dir;
  const Raster pixels = pattern(33, 17);  // odd sizes, varying alpha
  const FileEntry entry = entry_for(write_png(dir / "photo.PNG", pixels), "png");
  for (const PngOptLevel level : {PngOptLevel::Fast, PngOptLevel::Max}) {
    OptimizeOptions options = options_for(OutputFormat::Png);
    options.png_opt_level = level;
    const FileResult result = process_alone(entry, options, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const PilImage decoded = pil_decode(*result.output_path);
    EXPECT_EQ(decoded.size, "33x17");
    EXPECT_TRUE(decoded.rgba == std::string(pixels.pixels.begin(), pixels.pixels.end()));
  }
  const FileResult jpeg = process_alone(entry, options_for(OutputFormat::Jpg), false);
  ASSERT_TRUE(jpeg.success) << jpeg.error.value_or("");
  const CommandOutput ppm = capture("djpeg -pnm " + quote(*jpeg.output_path));
  EXPECT_EQ(ppm.status, 0);
  EXPECT_TRUE(ppm.out.starts_with("P6\n33 17\n255\n")) << ppm.out.substr(0, 16);

  const FileResult webp = process_alone(entry, options_for(OutputFormat::Webp), false);
  ASSERT_TRUE(webp.success) << webp.error.value_or("");
  const CommandOutput info = capture("dwebp " + quote(*webp.output_path) + " -o /dev/null 2>&1");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Dimensions: 33 x 17  (with alpha)"), std::string::npos) << info.out;
}

// WebP output has an alpha chunk only where the source has a pixel that is not
// opaque: opaque sources of every kind (lossy WebP, JPEG, RGB PNG, RGBA PNG
// whose alpha is all 255), resized or not, carry none, as webpinfo reads them.
TEST(ProcessFile, WebpHasAnAlphaChunkOnlyForTransparentSources) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + quote(dir.path()) + " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "noise = Image.effect_noise((160, 120), 50)\n"
      "rgb = Image.merge('RGB', (noise, Image.linear_gradient('L').resize((160, 120)), noise))\n"
      "rgb.save(d + '/lossy.webp', quality=90)\n"
      "rgb.save(d + '/photo.jpg', quality=90)\n"
      "rgb.save(d + '/rgb.png')\n"
      "rgb.convert('RGBA').save(d + '/opaque-rgba.png')\n"
      "holes = rgb.convert('RGBA')\n"
      "holes.paste((0, 0, 0, 0), (10, 10, 40, 40))\n"
      "holes.save(d + '/holes.png')\n"
      "EOF\n"}));
  struct Case {
    std::string file, format;
    bool alpha;
  };
  for (const std::uint32_t box : {0u, 100u}) {
    for (const Case& c : {Case{"lossy.webp", "webp", false}, Case{"photo.jpg", "jpg", false},
                          Case{"rgb.png", "png", false}, Case{"opaque-rgba.png", "png", false},
                          Case{"holes.png", "png", true}}) {
      SCOPED_TRACE(c.file + " box " + std::to_string(box));
      OptimizeOptions options = options_for(OutputFormat::Webp);
      if (box != 0) {
        options.resize_mode = ResizeMode::FitWithin;
        options.max_width = box;
        options.max_height = box;
      }
      const FileResult result = process_alone(entry_for(dir / c.file, c.format), options, false);
      ASSERT_TRUE(result.success) << result.error.value_or("");
      const CommandOutput info = capture("webpinfo " + quote(*result.output_path));
      ASSERT_EQ(info.status, 0) << info.out;
      EXPECT_EQ(info.out.find("Chunk ALPH") != std::string::npos, c.alpha) << info.out;
      EXPECT_EQ(pil_decode(*result.output_path).size, box == 0 ? "160x120" : "100x75");
      fs::remove(*result.output_path);
    }
  }
}

// A transparent picture written as JPEG is flattened onto white: the red stored
// under alpha 0 does not show, half-covered red is pink, opaque red stays red
// (as Pillow reads the JPEG, within its lossy error).
TEST(ProcessFile, JpegFlattensTransparencyOntoWhite) {
  TempDir dir;
  Raster rgba{24, 24, PixelLayout::Rgba8, {}};
  rgba.pixels.resize(rgba.stride() * rgba.height, 0);
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    const std::size_t row = i / rgba.stride();
    rgba.pixels[i] = 255;  // red everywhere; rows 0-7 transparent, 8-15 half, 16-23 opaque
    rgba.pixels[i + 3] = row < 8 ? 0 : row < 16 ? 128 : 255;
  }
  const FileEntry entry = entry_for(write_png(dir / "transparent.png", rgba), "png");
  const FileResult result = process_alone(entry, options_for(OutputFormat::Jpg, 95), false);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  const PilImage decoded = pil_decode(*result.output_path);
  ASSERT_EQ(decoded.size, "24x24");
  const auto near = [&](std::size_t row, int r, int g, int b) {
    const std::size_t at = (row * 24 + 12) * 4;
    const auto sample = [&](std::size_t k) { return int(std::uint8_t(decoded.rgba[at + k])); };
    EXPECT_NEAR(sample(0), r, 6) << "row " << row;
    EXPECT_NEAR(sample(1), g, 6) << "row " << row;
    EXPECT_NEAR(sample(2), b, 6) << "row " << row;
  };
  near(3, 255, 255, 255);
  near(12, 255, 127, 127);
  near(20, 255, 0, 0);
}

// A size the encoder cannot take fails from the header, before any pixel is
// decoded: the sources here end after their header, so decoding them would
// fail otherwise. A resize that brings the size within bounds is left alone.
TEST(ProcessFile, SizesTheEncoderCannotTakeFailBeforeDecoding) {
  TempDir dir;
  const auto header_only = [&](const std::string& name, std::uint32_t width) {
    const auto png = codec::encode_png(pattern(width, 1)).value();
    write_bytes(dir / name, std::vector<std::uint8_t>(png.begin(), png.begin() + 33));
    return entry_for(dir / name, "png");
  };
  const FileEntry webp = header_only("wide-webp.png", 16384);
  const FileEntry jpeg = header_only("wide-jpeg.png", 65536);
  const FileResult as_webp = process_alone(webp, options_for(OutputFormat::Webp), false);
  EXPECT_EQ(as_webp.error.value_or("").rfind("WebP encoding failed: ", 0), 0u)
      << as_webp.error.value_or("");
  const FileResult as_jpeg = process_alone(jpeg, options_for(OutputFormat::Jpg), false);
  EXPECT_EQ(as_jpeg.error,
            "JPEG encode error: The Image's dimensions are either too small or too large");

  OptimizeOptions shrink = options_for(OutputFormat::Webp);
  shrink.resize_mode = ResizeMode::FitWithin;
  shrink.max_width = 1000;
  const FileResult shrunk = process_alone(webp, shrink, false);
  EXPECT_EQ(shrunk.error.value_or("").rfind("Failed to open image: ", 0), 0u)
      << shrunk.error.value_or("");
  EXPECT_TRUE(names_in(dir.path()) ==
              (std::vector<std::string>{"wide-jpeg.png", "wide-webp.png"}));
}

TEST(ProcessFile, ResizesBeforeEncoding) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(40, 30)), "png");
  struct Case {
    ResizeMode mode;
    std::optional<std::uint32_t> max_w, max_h;
    std::string size;
  };
  for (const Case& c :
       {Case{ResizeMode::FitWithin, 16, 9, "12x9"}, Case{ResizeMode::FitWithin, 400, 300, "40x30"},
        Case{ResizeMode::Exact, 10, std::nullopt, "10x30"},
        Case{ResizeMode::FitWithin, 0, std::nullopt, "1x1"}}) {
    OptimizeOptions options = options_for(OutputFormat::Png);
    options.resize_mode = c.mode;
    options.max_width = c.max_w;
    options.max_height = c.max_h;
    const FileResult result = process_alone(entry, options, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(pil_decode(*result.output_path).size, c.size);
  }
}

TEST(ProcessFile, ClampsJpegQualityAndPassesWebpQualityThrough) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(16, 16)), "png");
  const auto output_of = [&](OutputFormat format, std::uint8_t quality) {
    const FileResult result = process_alone(entry, options_for(format, quality), false);
    EXPECT_TRUE(result.success) << result.error.value_or("");
    return read_file(result.output_path.value_or(""));
  };
  EXPECT_EQ(output_of(OutputFormat::Jpg, 0), output_of(OutputFormat::Jpg, 1));
  EXPECT_NE(output_of(OutputFormat::Jpg, 0), output_of(OutputFormat::Jpg, 2));
  EXPECT_EQ(output_of(OutputFormat::Jpg, 150), output_of(OutputFormat::Jpg, 100));
  EXPECT_NE(output_of(OutputFormat::Jpg, 150), output_of(OutputFormat::Jpg, 99));
  EXPECT_NE(output_of(OutputFormat::Webp, 0), output_of(OutputFormat::Webp, 1));
}

TEST(ProcessFile, StripMetadataDoesNotChangeTheOutput) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(16, 16)), "png");
  for (const OutputFormat format : {OutputFormat::Jpg, OutputFormat::Png, OutputFormat::Webp}) {
    OptimizeOptions options = options_for(format);
    options.strip_metadata = true;
    const FileResult stripped = process_alone(entry, options, false);
    options.strip_metadata = false;
    const FileResult kept = process_alone(entry, options, false);
    ASSERT_TRUE(stripped.success && kept.success);
    EXPECT_NE(stripped.output_path, kept.output_path);
    EXPECT_EQ(read_file(*stripped.output_path), read_file(*kept.output_path));
  }
}

TEST(ProcessFile, ReportsSizesAndSavings) {
  TempDir dir;
  FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(16, 16)), "png");
  entry.size = 0;
  const FileResult first = process_alone(entry, options_for(OutputFormat::Jpg), false);
  ASSERT_TRUE(first.success) << first.error.value_or("");
  EXPECT_EQ(first.id, entry.id);
  EXPECT_EQ(first.original_size, 0u);
  EXPECT_EQ(first.savings_percent, 0.0);
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_TRUE(first.warnings.empty());
  const std::uint64_t out = *first.output_size;
  EXPECT_EQ(fs::file_size(*first.output_path), out);

  entry.size = out * 4;
  EXPECT_EQ(process_alone(entry, options_for(OutputFormat::Jpg), false).savings_percent, 75.0);
  entry.size = 1;  // the output is larger than the source
  EXPECT_EQ(process_alone(entry, options_for(OutputFormat::Jpg), false).savings_percent,
            (1.0 - static_cast<double>(out)) * 100.0);
}

// A JPEG whose Exif orientation says how to show it; the output must look as a
// viewer shows the source. Quadrants: red, green / blue, white.
TEST(ProcessFile, TurnsPhotosUprightByTheirExifOrientation) {
  TempDir dir;
  Raster stored{32, 16, PixelLayout::Rgb8, {}};
  stored.pixels.resize(stored.stride() * stored.height);
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const auto* c = colours[(y >= 8) * 2 + (x >= 16)];
      std::copy(c, c + 3, stored.pixels.begin() + (y * 32 + x) * 3);
    }
  }
  const auto jpeg = codec::encode_jpeg(stored, 95);
  ASSERT_TRUE(jpeg.ok());

  // Displayed corners (top-left, top-right, bottom-left, bottom-right) per tag.
  const std::string expected[8] = {"RGBW", "GRWB", "WBGR", "BWRG", "RBGW", "BRWG", "WGBR", "GWRB"};
  OptimizeOptions options = options_for(OutputFormat::Png);
  options.resize_mode = ResizeMode::FitWithin;
  options.max_width = 16;  // the bounds apply to the upright picture
  options.max_height = 16;
  for (int tag = 1; tag <= 8; ++tag) {
    std::vector<std::uint8_t> file(jpeg->begin(), jpeg->begin() + 2);  // SOI
    const std::uint8_t app1[] = {0xFF,
                                 0xE1,
                                 0,
                                 34,
                                 'E',
                                 'x',
                                 'i',
                                 'f',
                                 0,
                                 0,
                                 'I',
                                 'I',
                                 42,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,
                                 0x12,
                                 0x01,
                                 3,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(tag),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};
    file.insert(file.end(), std::begin(app1), std::end(app1));
    file.insert(file.end(), jpeg->begin() + 2, jpeg->end());
    const fs::path source = dir / ("tag" + std::to_string(tag) + ".jpg");
    write_bytes(source, file);

    const FileResult result = process_alone(entry_for(source, "jpg"), options, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const PilImage upright = pil_decode(*result.output_path);
    const bool turned = tag >= 5;
    EXPECT_EQ(upright.size, turned ? "8x16" : "16x8") << tag;
    const int w = turned ? 8 : 16, h = turned ? 16 : 8;
    std::string corners;
    for (const auto& [x, y] : {std::pair{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}}) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(upright.rgba.data()) + (y * w + x) * 4;
      corners += p[0] > 128 && p[1] > 128 ? 'W' : p[0] > 128 ? 'R' : p[1] > 128 ? 'G' : 'B';
    }
    EXPECT_EQ(corners, expected[tag - 1]) << "orientation " << tag;
  }
}

// Sources in layouts no encoder takes (16-bit RGB, 8-bit grey, 16-bit grey
// with alpha), stored turned under an Exif orientation, at full size and
// shrunk: the resampler and the turn read them in their own layout, and every
// output holds what converting the whole source to 8-bit first and then
// resizing and turning gives (JPEG and WebP the very bytes, PNG the pixels
// as Pillow reads them).
TEST(ProcessFile, TurnsAndResizesWideAndGreySourcesAsConvertingThemFirstWould) {
  TempDir dir;
  ASSERT_TRUE(test::run(
      {"/bin/sh", "-c",
       "/usr/bin/python3 - " + quote(dir.path()) +
           " <<'EOF'\n"
           "import struct, sys, zlib\n"
           "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', "
           "zlib.crc32(k + d))\n"
           "def png(name, colour, depth, channels, tag):\n"
           "    w, h, n = 37, 23, depth // 8 * channels\n"
           "    rows = b''.join(b'\\0' + bytes((x * 53 + y * 29 + x * y) % 256 for x in range(w * "
           "n))\n"
           "                    for y in range(h))\n"
           "    exif = b'II*\\0' + struct.pack('<IHHHIHHH', 8, 1, 0x112, 3, 1, tag, 0, 0)\n"
           "    open(sys.argv[1] + '/' + name, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'\n"
           "        + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0))\n"
           "        + chunk(b'eXIf', exif) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', "
           "b''))\n"
           "png('wide.png', 2, 16, 3, 6)\n"
           "png('grey.png', 0, 8, 1, 5)\n"
           "png('greyalpha.png', 4, 16, 2, 8)\n"
           "EOF\n"}));
  for (const std::string source : {"wide.png", "grey.png", "greyalpha.png"}) {
    for (const OutputFormat format : {OutputFormat::Jpg, OutputFormat::Webp, OutputFormat::Png}) {
      for (const bool shrink : {false, true}) {
        SCOPED_TRACE(source + " " + std::string(to_string(format)) + (shrink ? " shrunk" : ""));
        OptimizeOptions options = options_for(format);
        if (shrink) {
          options.resize_mode = ResizeMode::FitWithin;
          options.max_width = 16;
          options.max_height = 16;
        }
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        fs::copy_file(dir / source, out / source);
        const FileResult result = process_alone(entry_for(out / source, "png"), options, false);
        ASSERT_TRUE(result.success) << result.error.value_or("");

        auto decoded = codec::decode_file(dir / source);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_NE(decoded->orientation, codec::Orientation::Normal);
        const bool swapped = codec::swaps_axes(decoded->orientation);
        const bool alpha = format != OutputFormat::Jpg && codec::has_alpha(decoded->raster.layout);
        Raster expected = alpha ? codec::to_rgba8(std::move(decoded->raster))
                                : codec::to_rgb8(std::move(decoded->raster));
        if (shrink) {
          const auto target = resize_target(swapped ? expected.height : expected.width,
                                            swapped ? expected.width : expected.height, options);
          ASSERT_TRUE(target);
          expected =
              codec::resize_lanczos3(std::move(expected), swapped ? target->height : target->width,
                                     swapped ? target->width : target->height);
        }
        expected = codec::apply_orientation(std::move(expected), decoded->orientation);
        const fs::path written(*result.output_path);
        if (format == OutputFormat::Png) {
          const PilImage image = pil_decode(written);
          EXPECT_EQ(image.size,
                    std::to_string(expected.width) + "x" + std::to_string(expected.height));
          const Raster rgba = codec::to_rgba8(std::move(expected));
          EXPECT_TRUE(image.rgba == std::string(rgba.pixels.begin(), rgba.pixels.end()));
        } else {
          const auto bytes = format == OutputFormat::Jpg ? codec::encode_jpeg(expected, 80)
                                                         : codec::encode_webp(expected, 80.0f);
          ASSERT_TRUE(bytes.ok());
          EXPECT_TRUE(read_file(written) == std::string(bytes->begin(), bytes->end()));
        }
      }
    }
  }
}

// Peak signal-to-noise ratio of the RGB samples of two RGBA buffers, in dB.
double psnr_rgb(std::string_view a, std::string_view b) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d =
        static_cast<double>(static_cast<std::uint8_t>(a[i])) - static_cast<std::uint8_t>(b[i]);
    sum += d * d;
    ++count;
  }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// A JPEG shrunk a lot is decoded at a reduced DCT scale (here 2/8 … 6/8, and
// full size where only 7/8 would do); the output stays within 45 dB PSNR of
// the one made from the full-size decode. Photos made by
// Pillow with a photo's mix of content: soft gradients, textures at every
// scale (noise summed over octaves) and hard edges softened as a lens would;
// one stored on its side with an Exif orientation. The output is PNG, so the
// difference measured is the decoding's alone.
TEST(ProcessFile, ShrinkingWhileDecodingKeepsTheOutputWithin45Db) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + quote(dir.path()) +
      " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image, ImageChops, ImageDraw, ImageFilter\n"
      + test::kPhotoPython +
      "d = sys.argv[1]\n"
      "W, H = 2400, 1600\n"
      "rgb = photo(W, H, (8, 32, 128, 512, 2400))\n"
      "draw = ImageDraw.Draw(rgb)\n"
      "for i in range(12):\n"
      "    x, y = 150 + i * 180, 300 + (i * 397) % 900\n"
      "    draw.ellipse((x, y, x + 120 + i * 9, y + 90), fill=(30 + i * 18, 200 - i * 9, 90))\n"
      "    draw.line((0, 40 + i * 130, W, 400 + i * 90), fill=(240, 240, 230), width=3)\n"
      "rgb = rgb.filter(ImageFilter.GaussianBlur(0.8))\n"
      "rgb.save(d + '/landscape.jpg', quality=92)\n"
      "exif = Image.Exif()\n"
      "exif[0x0112] = 6\n"
      "rgb.transpose(Image.ROTATE_90).save(d + '/portrait.jpg', quality=85, exif=exif.tobytes())\n"
      "EOF\n"}));
  struct Case {
    std::string file;
    ResizeMode mode;
    std::uint32_t max_w, max_h;
  };
  for (const Case& c : {Case{"landscape.jpg", ResizeMode::FitWithin, 600, 600},
                        Case{"landscape.jpg", ResizeMode::FitWithin, 280, 280},
                        Case{"landscape.jpg", ResizeMode::FitWithin, 450, 450},
                        Case{"landscape.jpg", ResizeMode::FitWithin, 700, 700},
                        Case{"landscape.jpg", ResizeMode::FitWithin, 900, 900},
                        Case{"landscape.jpg", ResizeMode::FitWithin, 1000, 1000},
                        Case{"portrait.jpg", ResizeMode::FitWithin, 750, 750},
                        Case{"landscape.jpg", ResizeMode::Exact, 500, 180},
                        Case{"portrait.jpg", ResizeMode::FitWithin, 300, 300}}) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.max_w));
    OptimizeOptions options = options_for(OutputFormat::Png);
    options.resize_mode = c.mode;
    options.max_width = c.max_w;
    options.max_height = c.max_h;
    const FileResult result = process_alone(entry_for(dir / c.file, "jpg"), options, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const PilImage shrunk = pil_decode(*result.output_path);

    auto full = codec::decode_file(dir / c.file);
    ASSERT_TRUE(full) << full.error();
    const bool swapped = codec::swaps_axes(full->orientation);
    const std::uint32_t w = full->raster.width, h = full->raster.height;
    const PixelSize target =
        resize_target(swapped ? h : w, swapped ? w : h, options).value_or(PixelSize{});
    Raster reference = codec::resize_lanczos3(codec::to_rgb8(std::move(full->raster)),
                                              swapped ? target.height : target.width,
                                              swapped ? target.width : target.height);
    reference = codec::to_rgba8(codec::apply_orientation(std::move(reference), full->orientation));
    ASSERT_EQ(shrunk.size, std::to_string(target.width) + "x" + std::to_string(target.height));
    const double db =
        psnr_rgb(shrunk.rgba, std::string(reference.pixels.begin(), reference.pixels.end()));
    std::printf("%s %s: %.1f dB\n", c.file.c_str(), shrunk.size.c_str(), db);
    EXPECT_GE(db, 45.0);
  }
}

// A lossless PNG never comes out larger than its source: well-compressed PNGs
// (zopflipng's) of each colour type, through every optimization level with the
// format kept, give files no larger than the source and the same pixels.
TEST(ProcessFile, ALosslessPngNeverGrows) {
  TempDir dir;
  ASSERT_TRUE(test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + quote(dir.path()) + " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image, ImageDraw, ImageFilter\n"
      "d = sys.argv[1]\n"
      "size = (160, 120)\n"
      "noise = Image.effect_noise(size, 30).filter(ImageFilter.GaussianBlur(1))\n"
      "grad = Image.linear_gradient('L').resize(size)\n"
      "photo = Image.merge('RGB', (noise, grad, noise.transpose(Image.FLIP_LEFT_RIGHT)))\n"
      "photo.save(d + '/photo.src.png')\n"
      "rgba = photo.copy()\n"
      "rgba.putalpha(Image.radial_gradient('L').resize(size))\n"
      "rgba.save(d + '/alpha.src.png')\n"
      "grad.save(d + '/grey.src.png')\n"
      "art = Image.new('RGB', size, (250, 250, 245))\n"
      "draw = ImageDraw.Draw(art)\n"
      "for i in range(9):\n"
      "    draw.rectangle((i * 17, i * 11, i * 17 + 40, i * 11 + 30), fill=(i * 28, 90, 200 - i * 20))\n"
      "art.quantize(16).save(d + '/palette.src.png')\n"
      "EOF\n"
      "for f in " + quote(dir.path()) + "/*.src.png; do\n"
      "  zopflipng -y -m \"$f\" \"${f%.src.png}.png\" >/dev/null || exit 1\n"
      "done\n"}));
  for (const char* name : {"photo", "alpha", "grey", "palette"}) {
    const fs::path source = dir / (std::string(name) + ".png");
    const std::uint64_t source_size = fs::file_size(source);
    const PilImage source_pixels = pil_decode(source);
    for (const PngOptLevel level : {PngOptLevel::Fast, PngOptLevel::Medium, PngOptLevel::Max}) {
      SCOPED_TRACE(std::string(name) + " at level " + std::to_string(static_cast<int>(level)));
      OptimizeOptions options = options_for(OutputFormat::Keep);
      options.png_opt_level = level;
      const FileResult result = process_alone(entry_for(source, "png"), options, false);
      ASSERT_TRUE(result.success) << result.error.value_or("");
      EXPECT_LE(*result.output_size, source_size);
      const PilImage output = pil_decode(*result.output_path);
      EXPECT_EQ(output.size, source_pixels.size);
      EXPECT_TRUE(output.rgba == source_pixels.rgba);
      fs::remove(*result.output_path);
    }
  }
}

// A source that is not a regular file, or one past the source limit, fails
// that file at once ("pipe.jpg" used to block the worker for ever).
TEST(ProcessFile, FailsSourcesThatAreNotRegularFilesOrTooLarge) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  const fs::path huge = write_png(dir / "huge.png", pattern(4, 4));
  fs::resize_file(huge, 100'000'000'000ull);
  struct Case {
    std::string name, error;
  };
  for (const Case& c : {
           Case{"pipe.jpg", "Failed to open image: The path is not a regular file"},
           Case{"huge.png",
                "Failed to open image: The file is larger than the source limit: 100000000000 "
                "bytes of at most 1073741824"},
       }) {
    const FileEntry entry = entry_for(dir / c.name, "png");
    expect_failed(process_alone(entry, options_for(OutputFormat::Png), false), entry, c.error);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"huge.png", "pipe.jpg"}));
}

// Exact sizes come from a text field; a typo must fail that file before any
// pixel of the new size is allocated, not end the process.
TEST(ProcessFile, RefusesResizeTargetsBeyondTheLimitsBeforeResampling) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(8, 8)), "png");
  const std::string jpeg_dimensions =
      "JPEG encode error: The Image's dimensions are either too small or too large";
  struct Case {
    OutputFormat format;
    std::uint32_t width, height;
    std::string error;
  };
  for (const Case& c : {
           Case{OutputFormat::Png, 100000, 100000,
                "Cannot resize to 100000x100000: Memory limit exceeded"},
           Case{OutputFormat::Png, 4294967295u, 4294967295u,
                "Cannot resize to 4294967295x4294967295: Memory limit exceeded"},
           // Small as a raster, but the filter tables alone would not fit.
           Case{OutputFormat::Png, 200000000, 1,
                "Cannot resize to 200000000x1: Memory limit exceeded"},
           Case{OutputFormat::Jpg, 100000, 100000, jpeg_dimensions},
           Case{OutputFormat::Jpg, 70000, 2, jpeg_dimensions},
           Case{OutputFormat::Webp, 20000, 2,
                "WebP encoding failed: picture import: error code 5 (bad dimension)"},
       }) {
    OptimizeOptions options = options_for(c.format);
    options.resize_mode = ResizeMode::Exact;
    options.max_width = c.width;
    options.max_height = c.height;
    expect_failed(process_alone(entry, options, false), entry, c.error);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.png"});
}

// Overwriting keeps a private photo private.
TEST(ProcessFile, OverwriteKeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  const FileEntry entry = entry_for(write_png(dir / "photo.png", pattern(8, 8)), "png");
  for (const fs::perms bits : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_all | fs::perms::group_read}) {
    fs::permissions(entry.path, bits);
    OutputClaims claims;  // replaced even if the copy is not smaller
    const FileResult result = process_file_placed(Placement{.allow_larger = true}, entry,
                                                  options_for(OutputFormat::Png), true, claims);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(fs::status(entry.path).permissions(), bits);
  }
  // Beside the source a new file gets the usual bits, whatever the source has.
  const FileResult beside = process_alone(entry, options_for(OutputFormat::Png), false);
  ASSERT_TRUE(beside.success) << beside.error.value_or("");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(*beside.output_path).permissions()), 0666 & ~mask);
}

// Writers that do not share claims (other programs, as far as the names go)
// over the same sources at the same time: the rename never replaces a file,
// so a name taken meanwhile moves the output on to the next free one.
TEST(ProcessFile, WritersWithoutSharedClaimsNeverReplaceEachOthersOutputs) {
  TempDir dir;
  race_writers(dir.path(), 12, nullptr);
}

// An overwrite never trades a photo for a larger copy of itself: the same
// format at the same pixel size that is not smaller keeps the source as it is.
TEST(ProcessFile, OverwriteKeepsASourceWhoseCopyWouldNotBeSmaller) {
  TempDir dir;
  const auto small = codec::encode_jpeg(pattern(64, 48, PixelLayout::Rgb8), 40);
  ASSERT_TRUE(small.ok());
  const std::string source_bytes(small->begin(), small->end());
  const OptimizeOptions high = options_for(OutputFormat::Jpg, 100);
  OptimizeOptions same_size = high;  // a resize that changes nothing
  same_size.resize_mode = ResizeMode::FitWithin;
  same_size.max_width = 64;
  same_size.max_height = 48;

  for (const OptimizeOptions& options : {high, same_size}) {
    write_bytes(dir / "photo.jpg", *small);
    const FileEntry entry = entry_for(dir / "photo.jpg", "jpg");
    const FileResult kept = process_alone(entry, options, true);
    ASSERT_TRUE(kept.success) << kept.error.value_or("");
    EXPECT_EQ(kept.output_path, entry.path);
    EXPECT_EQ(kept.output_size, entry.size);
    EXPECT_EQ(kept.savings_percent, 0.0);
    EXPECT_EQ(kept.warnings,
              std::vector<std::string>{"Kept the original: the optimized file was not smaller"});
    EXPECT_EQ(read_file(entry.path), source_bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.jpg"});
  }

  // Allowed by the host, the larger copy replaces the source.
  const FileEntry entry = entry_for(dir / "photo.jpg", "jpg");
  OutputClaims claims;
  const FileResult larger =
      process_file_placed(Placement{.allow_larger = true}, entry, high, true, claims);
  ASSERT_TRUE(larger.success) << larger.error.value_or("");
  EXPECT_GT(*larger.output_size, entry.size);
  EXPECT_LT(*larger.savings_percent, 0.0);
  EXPECT_TRUE(larger.warnings.empty());
  EXPECT_EQ(fs::file_size(entry.path), *larger.output_size);
  EXPECT_EQ(capture("djpeg -pnm " + quote(entry.path) + " > /dev/null").status, 0);

  // Beside the source, and when the size changes, the copy is written as before.
  write_bytes(dir / "photo.jpg", *small);
  const FileEntry again = entry_for(dir / "photo.jpg", "jpg");
  const FileResult beside = process_alone(again, high, false);
  EXPECT_EQ(beside.output_path, (dir / "photo_OPTIMIZED.jpg").native());
  EXPECT_TRUE(beside.warnings.empty());
  OptimizeOptions smaller_size = high;
  smaller_size.resize_mode = ResizeMode::Exact;
  smaller_size.max_width = 60;
  const FileResult resized = process_alone(again, smaller_size, true);
  ASSERT_TRUE(resized.success) << resized.error.value_or("");
  EXPECT_TRUE(resized.warnings.empty());
  EXPECT_EQ(pil_decode(again.path).size, "60x48");
}

}  // namespace
}  // namespace orveth
