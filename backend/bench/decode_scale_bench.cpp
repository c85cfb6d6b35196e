// Decode-scale quality and cost: for every JPEG in a folder and each resize of
// the batch presets (web: fit within 1920, email: fit within 1600), the
// picture resized from the full-size decode against the one resized from the
// pipeline's reduced-scale decode (at least twice the target, libjpeg's DCT
// scaling at M/8). Both are also encoded as the presets' JPEG (q75) and WebP
// (q80) and decoded again. Prints per photo the DCT scale used, the PSNR over
// R, G and B of the reduced pixels against the full ones (the gate: at least
// 45 dB on every photo), for each output the loss (how many dB further from
// the full-size pixels the reduced one's output is than the full one's) and
// the PSNR and luma SSIM between the two outputs, and the CPU seconds of both
// decodes + resizes; then the extreme figures. Two outputs differ by more than
// their pixels do: a lossy encoder answers any small change of its input with
// changes of its own (±1 on a tenth of the samples, 58 dB, gives WebP q80
// outputs 42 dB apart), so the loss is the outputs' measure of quality.
// usage: decode_scale_bench FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands/pipeline.h"
#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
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

// CPU seconds of the whole process: the resampler runs on several threads.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Decoded (shrunk as far as `least_of` allows) and resized upright to the
// target of `options`, as the pipeline does it.
std::optional<Made> make(const fs::path& path, const orveth::OptimizeOptions& options,
                         bool shrink) {
  const double start = cpu_seconds();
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
  made.seconds = cpu_seconds() - start;
  return made;
}

// PSNR of the R, G and B samples of two rasters of one size, in 8-bit RGB or
// RGBA (alpha skipped); 99 dB for equal pictures.
double psnr(const Raster& a, const Raster& b) {
  const std::size_t channels = a.layout == orveth::codec::PixelLayout::Rgba8 ? 4 : 3;
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % channels == 3) continue;
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
    ++count;
  }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Mean SSIM of the luma (BT.601) of two 8-bit RGB rasters of one size, over
// 8 × 8 windows placed every 4 pixels. A lossy encoder turns a small change
// of its input into changes of its own all over the picture, so outputs are
// compared by structure as well as by PSNR.
double ssim(const Raster& a, const Raster& b) {
  const auto luma = [](const Raster& r) {
    std::vector<double> y(std::size_t{r.width} * r.height);
    for (std::size_t i = 0; i < y.size(); ++i) {
      const std::uint8_t* p = r.pixels.data() + 3 * i;
      y[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return y;
  };
  const std::vector<double> ya = luma(a), yb = luma(b);
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0.0;
  std::size_t windows = 0;
  for (std::uint32_t y0 = 0; y0 + 8 <= a.height; y0 += 4) {
    for (std::uint32_t x0 = 0; x0 + 8 <= a.width; x0 += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (std::uint32_t y = y0; y < y0 + 8; ++y) {
        for (std::uint32_t x = x0; x < x0 + 8; ++x) {
          const double va = ya[std::size_t{y} * a.width + x], vb = yb[std::size_t{y} * a.width + x];
          sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
        }
      }
      const double ma = sa / 64, mb = sb / 64;
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows == 0 ? 1.0 : total / double(windows);
}

// The picture encoded as JPEG q75 or WebP q80 and decoded again, through a
// file in `work`, in 8-bit RGB.
Raster round_trip(const Raster& rgb, bool webp, const fs::path& work) {
  const auto bytes = webp ? orveth::codec::encode_webp(orveth::codec::to_rgba8(Raster(rgb)), 80.0f)
                          : orveth::codec::encode_jpeg(rgb, 75);
  const fs::path file = work / (webp ? "out.webp" : "out.jpg");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr || !bytes) std::abort();
  std::fwrite(bytes->data(), 1, bytes->size(), out);
  std::fclose(out);
  auto decoded = orveth::codec::decode_file(file);
  if (!decoded) std::abort();
  return orveth::codec::to_rgb8(std::move(decoded->raster));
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
  const fs::path work =
      fs::temp_directory_path() / ("decode_scale_bench." + std::to_string(getpid()));
  fs::create_directories(work);
  double worst_pixels = 99.0, worst_loss = 0.0, worst_output = 99.0, worst_ssim = 1.0;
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
      full_total += full->seconds;
      shrunk_total += shrunk->seconds;
      const unsigned eighths =
          (shrunk->decoded_width * 8 + full->decoded_width / 2) / full->decoded_width;
      std::printf("  fit %u  %-34s scale %u/8", box, file.filename().c_str(), eighths);
      if (eighths < 8) {
        const double pixels_db = psnr(full->raster, shrunk->raster);
        worst_pixels = std::min(worst_pixels, pixels_db);
        std::printf("  PSNR pixels %4.1f", pixels_db);
        for (const bool webp : {false, true}) {
          const Raster a = round_trip(full->raster, webp, work);
          const Raster b = round_trip(shrunk->raster, webp, work);
          const double loss = psnr(a, full->raster) - psnr(b, full->raster);
          const double db = psnr(a, b), structure = ssim(a, b);
          worst_loss = std::max(worst_loss, loss);
          worst_output = std::min(worst_output, db);
          worst_ssim = std::min(worst_ssim, structure);
          std::printf("  %s loss %5.2f dB, %4.1f dB SSIM %.4f", webp ? "WebP" : "JPEG", loss, db,
                      structure);
        }
      }
      std::printf("  %.3f -> %.3f CPU s\n", full->seconds, shrunk->seconds);
    }
    std::printf("fit %u: decode + resize %.2f CPU s full, %.2f CPU s reduced (%.2fx)\n", box,
                full_total, shrunk_total, shrunk_total > 0 ? full_total / shrunk_total : 0.0);
  }
  fs::remove_all(work);
  std::printf(
      "decode-scale quality over %zu photos: lowest PSNR of the pixels %.1f dB (gate 45 "
      "dB); JPEG and WebP outputs: largest loss %.2f dB, lowest PSNR %.1f dB and SSIM "
      "%.4f between the two\n",
      files.size(), worst_pixels, worst_loss, worst_output, worst_ssim);
  return worst_pixels >= 45.0 ? 0 : 1;
}
