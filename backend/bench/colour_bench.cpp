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
#include <filesystem>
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

// Best time of process_file on `source` (copied into `work`), or -1 on failure.
double best_file_seconds(const fs::path& source, const fs::path& work, bool web, int rounds) {
  const fs::path copy = work / source.filename();
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  const orveth::FileEntry entry{copy.filename(),    copy.native(), copy.filename(), "jpg", 0, 0,
                                fs::file_size(copy)};
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const orveth::FileResult result = orveth::process_file(entry, workload(web), true);
    best = std::min(best, seconds_since(start));
    if (!result.success) {
      std::fprintf(stderr, "%s: %s\n", copy.c_str(), result.error->c_str());
      return -1;
    }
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
  std::printf("megapixels=%.1f\n", decoded->raster.width * double{decoded->raster.height} / 1e6);
  double transform = 1e9;
  for (int i = 0; i < rounds; ++i) {
    orveth::codec::Raster copy = decoded->raster;
    const auto start = Clock::now();
    copy = orveth::codec::to_srgb(std::move(copy), decoded->icc_profile);
    transform = std::min(transform, seconds_since(start));
    if (copy.pixels == decoded->raster.pixels) {
      std::fprintf(stderr, "%s: the profile changed nothing\n", tagged.c_str());
      return 1;
    }
  }
  std::printf("transform_seconds=%.4f\n", transform);
  for (const bool web : {true, false}) {
    const double plain = best_file_seconds(untagged, work / "untagged", web, rounds);
    const double managed = best_file_seconds(tagged, work / "tagged", web, rounds);
    if (plain < 0 || managed < 0) return 1;
    const char* name = web ? "web" : "email";
    std::printf("%s_untagged_seconds=%.4f\n%s_tagged_seconds=%.4f\n", name, plain, name, managed);
  }
  return 0;
}
