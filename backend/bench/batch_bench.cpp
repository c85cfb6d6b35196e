// Whole-batch benchmark: process_file over a folder of photos with two files in
// flight, as the batch runner does on a two-core machine, then the same files
// one by one with each step timed to show where the time goes.
//
// usage: batch_bench SOURCE_FOLDER web|email WORK_FOLDER
//   web:   WebP quality 80, fit within 1920x1920
//   email: JPEG quality 75, fit within 1600x1600
// The sources are copied into WORK_FOLDER (outputs land beside them). Prints
// "key=value" lines that scripts/bench/batch.sh turns into its report.
#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/pipeline.h"
#include "platform/codec/colour_profile.h"
#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
#include "platform/codec/orientation.h"
#include "platform/codec/resample.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orveth::codec::Raster;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long current_rss_kib() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct StepTimes {
  double decode = 0, resize = 0, encode = 0, write = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE_FOLDER web|email WORK_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string workload = argv[2];
  const bool web = workload == "web";
  if (!web && workload != "email") {
    std::fprintf(stderr, "unknown workload %s\n", argv[2]);
    return 2;
  }
  orveth::OptimizeOptions options;
  options.format = web ? orveth::OutputFormat::Webp : orveth::OutputFormat::Jpg;
  options.quality = web ? 80 : 75;
  options.resize_mode = orveth::ResizeMode::FitWithin;
  options.max_width = options.max_height = web ? 1920u : 1600u;

  const fs::path work = argv[3];
  fs::remove_all(work);
  fs::create_directories(work);
  std::vector<orveth::FileEntry> entries;
  for (const auto& item : fs::directory_iterator(argv[1])) {
    if (!item.is_regular_file()) continue;
    const fs::path copy = work / item.path().filename();
    fs::copy_file(item.path(), copy);
    entries.push_back(
        {copy.filename(), copy.native(), copy.filename(), "jpg", 0, 0, fs::file_size(copy)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  // Throughput: two files in flight, one shared claims registry, as in a batch.
  const long rss_before = current_rss_kib();
  orveth::OutputClaims claims;
  std::vector<orveth::FileResult> results(entries.size());
  const auto start = Clock::now();
  tbb::task_arena arena(2);
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 1), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        results[i] = orveth::process_file(entries[i], options, false, claims);
      }
    });
  });
  const double batch_seconds = seconds_since(start);
  const long peak_delta = peak_rss_kib() - rss_before;
  std::uint64_t bytes_in = 0, bytes_out = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].success) {
      std::fprintf(stderr, "%s: %s\n", entries[i].path.c_str(), results[i].error->c_str());
      return 1;
    }
    bytes_in += entries[i].size;
    bytes_out += *results[i].output_size;
  }

  // Where the time goes: the pipeline's steps, file by file, on one thread.
  StepTimes steps;
  std::vector<std::uint64_t> file_budgets;
  for (const auto& entry : entries) {
    auto t = Clock::now();
    auto decoded = orveth::codec::decode_file(entry.path);
    steps.decode += seconds_since(t);
    const std::uint64_t decoded_bytes = decoded->raster.pixels.size();

    t = Clock::now();
    // Photos are opaque: resized as RGB, widened to RGBA for WebP afterwards.
    Raster pixels = orveth::codec::to_rgb8(
        orveth::codec::to_srgb(std::move(decoded->raster), decoded->icc_profile));
    const std::uint64_t converted_bytes =
        std::uint64_t{pixels.width} * pixels.height * (web ? 4 : 3);
    if (const auto size = orveth::resize_target(pixels.width, pixels.height, options)) {
      pixels = orveth::codec::resize_lanczos3(std::move(pixels), size->width, size->height);
    }
    pixels = orveth::codec::apply_orientation(std::move(pixels), decoded->orientation);
    if (web) pixels = orveth::codec::to_rgba8(std::move(pixels));
    steps.resize += seconds_since(t);

    t = Clock::now();
    auto encoded =
        web ? orveth::codec::encode_webp(pixels, 80.0f) : orveth::codec::encode_jpeg(pixels, 75);
    steps.encode += seconds_since(t);

    t = Clock::now();
    const fs::path out = work / ("split-" + entry.filename);
    if (!orveth::write_atomically(work, out, *encoded).ok()) return 1;
    steps.write += seconds_since(t);
    file_budgets.push_back(2 * (decoded_bytes + converted_bytes + encoded->size()));
  }
  // The memory target allows 2 x (decoded + converted + encoded) per file in
  // flight; with two in flight the worst case is the two largest files at once.
  std::sort(file_budgets.rbegin(), file_budgets.rend());
  const std::uint64_t budget =
      file_budgets.size() >= 2 ? file_budgets[0] + file_budgets[1] : file_budgets.at(0);

  const double total = steps.decode + steps.resize + steps.encode + steps.write;
  std::printf("files=%zu\nseconds=%.3f\nfiles_per_s=%.3f\n", entries.size(), batch_seconds,
              entries.size() / batch_seconds);
  std::printf("bytes_in=%llu\nbytes_out=%llu\n", static_cast<unsigned long long>(bytes_in),
              static_cast<unsigned long long>(bytes_out));
  std::printf("peak_rss_delta_mib=%.1f\nmemory_budget_mib=%.1f\n", peak_delta / 1024.0,
              budget / 1048576.0);
  std::printf("split_decode=%.1f%%\nsplit_resize=%.1f%%\nsplit_encode=%.1f%%\nsplit_write=%.1f%%\n",
              100 * steps.decode / total, 100 * steps.resize / total, 100 * steps.encode / total,
              100 * steps.write / total);
  std::printf("split_seconds=%.3f\n", total);
  return 0;
}
