// Decode-scale quality and cost: for every JPEG in a folder and each resize of
// the batch presets (web: fit within 1920, email: fit within 1600), the
// picture resized from the full-size decode against the one resized from the
// pipeline's reduced-scale decode (at least twice the target, libjpeg's DCT
// scaling). Prints per photo the DCT scale used, the PSNR of the second
// against the first over R, G and B, and both decode + resize times, then the
// lowest PSNR. usage: decode_scale_bench FOLDER
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/pipeline.h"
#include "platform/codec/decode.h"
#include "platform/codec/orientation.h"
#include "platform/codec/resample.h"

namespace {

namespace fs = std::filesystem;
using orveth::codec::Raster;

struct Made {
  Raster raster;
  std::uint32_t decoded_width = 0;
  double seconds = 0.0;
};

// Decoded (shrunk as far as `least_of` allows) and resized upright to the
// target of `options`, as the pipeline does it.
std::optional<Made> make(const fs::path& path, const orveth::OptimizeOptions& options,
                         bool shrink) {
  const auto start = std::chrono::steady_clock::now();
  orveth::codec::ShrinkBound bound;
  if (shrink) {
    bound = [&](std::uint32_t w, std::uint32_t h, orveth::codec::Orientation o)
        -> std::optional<orveth::codec::MinimumSize> {
      const bool swapped = orveth::codec::swaps_axes(o);
      const auto t = swapped ? orveth::resize_target(h, w, options)
                             : orveth::resize_target(w, h, options);
      if (!t) return std::nullopt;
      return swapped ? orveth::codec::MinimumSize{2 * t->height, 2 * t->width}
                     : orveth::codec::MinimumSize{2 * t->width, 2 * t->height};
    };
  }
  auto decoded = orveth::codec::decode_file(path, bound);
  if (!decoded) return std::nullopt;
  const bool swapped = orveth::codec::swaps_axes(decoded->orientation);
  const auto target =
      swapped ? orveth::resize_target(decoded->full_height, decoded->full_width, options)
              : orveth::resize_target(decoded->full_width, decoded->full_height, options);
  Made made;
  made.decoded_width = decoded->raster.width;
  Raster rgb = orveth::codec::to_rgb8(std::move(decoded->raster));
  if (target) {
    rgb = swapped ? orveth::codec::resize_lanczos3(std::move(rgb), target->height, target->width)
                  : orveth::codec::resize_lanczos3(std::move(rgb), target->width, target->height);
  }
  made.raster = orveth::codec::apply_orientation(std::move(rgb), decoded->orientation);
  made.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return made;
}

double psnr(const Raster& a, const Raster& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
  }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.pixels.size())));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_scale_bench FOLDER\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(argv[1])) {
    const std::string ext = item.path().extension().string();
    if (ext == ".jpg" || ext == ".jpeg") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  double worst = 99.0;
  for (const std::uint32_t box : {1920u, 1600u}) {
    orveth::OptimizeOptions options;
    options.resize_mode = orveth::ResizeMode::FitWithin;
    options.max_width = box;
    options.max_height = box;
    double full_total = 0.0, shrunk_total = 0.0;
    for (const fs::path& file : files) {
      const auto full = make(file, options, false);
      const auto shrunk = make(file, options, true);
      if (!full || !shrunk) {
        std::printf("  %s: cannot decode\n", file.filename().c_str());
        continue;
      }
      const double db = psnr(full->raster, shrunk->raster);
      worst = std::min(worst, db);
      full_total += full->seconds;
      shrunk_total += shrunk->seconds;
      std::printf("  fit %u  %-34s scale 1/%-2u  PSNR %5.1f dB  %.3f s -> %.3f s\n", box,
                  file.filename().c_str(),
                  (full->decoded_width + shrunk->decoded_width / 2) / shrunk->decoded_width, db,
                  full->seconds, shrunk->seconds);
    }
    std::printf("fit %u: decode + resize %.2f s full, %.2f s reduced (%.2fx)\n", box, full_total,
                shrunk_total, shrunk_total > 0 ? full_total / shrunk_total : 0.0);
  }
  std::printf("decode-scale quality: lowest PSNR %.1f dB over %zu photos (gate 45 dB)\n", worst,
              files.size());
  return worst >= 45.0 ? 0 : 1;
}
