// Colour-profile benchmark: what bringing a tagged photo into sRGB costs.
// process_file runs on the same photo with and without an embedded profile
// (the pixels are the same), best of several rounds each, for the web and
// email workloads of batch_bench; the transform alone is timed on the decoded
// raster as well.
//
// usage: colour_bench TAGGED.jpg UNTAGGED.jpg WORK_FOLDER [ROUNDS]
// Prints "key=value" lines that scripts/bench/colour.sh turns into its report.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/pipeline.h"
#include "platform/codec/colour_profile.h"
#include "platform/codec/decode.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

orveth::OptimizeOptions workload(bool web) {
  orveth::OptimizeOptions options;
  options.format = web ? orveth::OutputFormat::Webp : orveth::OutputFormat::Jpg;
  options.quality = web ? 80 : 75;
  options.resize_mode = orveth::ResizeMode::FitWithin;
  options.max_width = options.max_height = web ? 1920u : 1600u;
  return options;
}

// Processor time of the whole process, all threads: on a machine shared with
// other work it moves far less than the wall clock.
double cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Times {
  double wall = 1e9, cpu = 1e9;  // best of the rounds, each
};

// Best times of process_file on `source` (copied into `work`); nothing on failure.
std::optional<Times> best_file_times(const fs::path& source, const fs::path& work, bool web,
                                     int rounds) {
  const fs::path copy = work / source.filename();
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  const orveth::FileEntry entry{copy.filename(),    copy.native(), copy.filename(), "jpg", 0, 0,
                                fs::file_size(copy)};
  Times best;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    orveth::OutputClaims claims;
    const orveth::FileResult result = orveth::process_file(entry, workload(web), false, claims);
    best.cpu = std::min(best.cpu, cpu_seconds() - cpu_start);
    best.wall = std::min(best.wall, seconds_since(start));
    if (!result.success) {
      std::fprintf(stderr, "%s: %s\n", copy.c_str(), result.error->c_str());
      return std::nullopt;
    }
    fs::remove(*result.output_path);  // the next round writes the same name
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s TAGGED.jpg UNTAGGED.jpg WORK_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path tagged = argv[1], untagged = argv[2], work = argv[3];
  const int rounds = argc == 5 ? std::max(1, std::atoi(argv[4])) : 3;
  fs::create_directories(work / "tagged");
  fs::create_directories(work / "untagged");

  auto decoded = orveth::codec::decode_file(tagged);
  if (!decoded || decoded->icc_profile.empty()) {
    std::fprintf(stderr, "%s: no decodable tagged photo\n", tagged.c_str());
    return 1;
  }
  std::printf("megapixels=%.1f\n",
              static_cast<double>(decoded->raster.width) * decoded->raster.height / 1e6);
  Times transform;
  for (int i = 0; i < rounds; ++i) {
    orveth::codec::Raster copy = decoded->raster;
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    copy = orveth::codec::to_srgb(std::move(copy), decoded->icc_profile);
    transform.cpu = std::min(transform.cpu, cpu_seconds() - cpu_start);
    transform.wall = std::min(transform.wall, seconds_since(start));
    if (copy.pixels == decoded->raster.pixels) {
      std::fprintf(stderr, "%s: the profile changed nothing\n", tagged.c_str());
      return 1;
    }
  }
  std::printf("transform_seconds=%.4f\ntransform_cpu_seconds=%.4f\n", transform.wall,
              transform.cpu);
  for (const bool web : {true, false}) {
    const auto plain = best_file_times(untagged, work / "untagged", web, rounds);
    const auto managed = best_file_times(tagged, work / "tagged", web, rounds);
    if (!plain || !managed) return 1;
    const char* name = web ? "web" : "email";
    std::printf("%s_untagged_seconds=%.4f\n%s_tagged_seconds=%.4f\n", name, plain->wall, name,
                managed->wall);
    std::printf("%s_untagged_cpu_seconds=%.4f\n%s_tagged_cpu_seconds=%.4f\n", name, plain->cpu,
                name, managed->cpu);
  }
  return 0;
}
