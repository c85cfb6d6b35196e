// The cost of the batch machinery: 1,000 tiny images through optimize_batch
// (dispatcher, async runtime, blocking thread, every event written as a line
// the way the headless host writes it) against process_file called in a
// plain parallel loop on the same worker pool. Rounds alternate the two; the
// best rounds are compared (interference on a shared machine only ever adds
// time), and the medians are shown beside them.
#include <stdlib.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/intake.h"
#include "commands/pipeline.h"
#include "dispatch/dispatcher.h"
#include "lib/records.h"
#include "platform/codec/encode.h"
#include "frontends/stdio/line_writer.h"

namespace fs = std::filesystem;
using namespace orveth;

namespace {

constexpr int kFiles = 1000;
constexpr int kRounds = 15;

void write_images(const fs::path& dir) {
  codec::Raster raster{.width = 16, .height = 16, .layout = codec::PixelLayout::Rgba8};
  raster.pixels.resize(16 * 16 * 4);
  for (std::size_t i = 0; i < raster.pixels.size(); ++i)
    raster.pixels[i] = static_cast<std::uint8_t>(i * 31 % 253);
  const auto png = codec::encode_png(raster).value();
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(dir / ("tiny" + std::to_string(i) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}

void remove_outputs(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().native().find("_OPTIMIZED") != std::string::npos)
      fs::remove(entry.path());
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double percent_over(double value, double base) {
  return (value - base) / base * 100.0;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "orveth-batch-overhead-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  write_images(dir);
  const std::vector<FileEntry> files = add_paths({dir.native()});
  OptimizeRequest request;
  request.files = files;
  request.options.png_opt_level = PngOptLevel::Fast;
  std::string files_text;
  JsonWriter files_out(files_text);
  files_out.begin_array();
  for (const FileEntry& entry : files) write_json(files_out, entry);
  files_out.end_array();
  const Json batch_args = {{"request",
                            {{"files", Json::parse(files_text)},
                             {"options", Json::parse(to_json_text(request.options))},
                             {"output_dir", ""},
                             {"overwrite", false}}}};

  AppState state;
  // Events go out as the headless host writes them: whole lines under a lock.
  std::FILE* null_device = std::fopen("/dev/null", "w");
  if (null_device == nullptr) return 1;
  stdio_host::LineWriter lines(null_device);
  Dispatcher dispatcher(
      state, UpdateEnvironment{},
      [&](std::string_view name, std::string_view payload) { lines.write_event(name, payload); });

  std::vector<double> batch_times;
  std::vector<double> loop_times;
  for (int round = 0; round < kRounds; ++round) {
    remove_outputs(dir);
    // A host hands over arguments it has just parsed; the copy is not part of the batch.
    Json args = batch_args;
    auto start = std::chrono::steady_clock::now();
    std::promise<Result<std::string>> settled;
    dispatcher.dispatch("optimize_batch", std::move(args),
                        [&](Result<std::string> result) { settled.set_value(std::move(result)); });
    const Result<std::string> result = settled.get_future().get();
    if (!result) {
      std::fprintf(stderr, "batch failed: %s\n", result.error().c_str());
      return 1;
    }
    batch_times.push_back(seconds_since(start));
    dispatcher.wait_idle();

    remove_outputs(dir);
    start = std::chrono::steady_clock::now();
    std::vector<FileResult> results(files.size());
    OutputClaims claims;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i)
                          results[i] = process_file(files[i], request.options, false, claims);
                      });
    loop_times.push_back(seconds_since(start));
  }
  remove_outputs(dir);
  fs::remove_all(dir);
  std::fclose(null_device);

  const double batch = best(batch_times), loop = best(loop_times);
  const double batch_median = median(batch_times), loop_median = median(loop_times);
  std::printf(
      "files=%d rounds=%d best: optimize_batch_ms=%.2f plain_loop_ms=%.2f overhead_percent=%.2f "
      "(medians: %.2f / %.2f ms, %.2f%%)\n",
      kFiles, kRounds, batch * 1e3, loop * 1e3, percent_over(batch, loop), batch_median * 1e3,
      loop_median * 1e3, percent_over(batch_median, loop_median));
  return 0;
}
