// Codec micro-benchmarks: Lanczos3 resampling (ours on one thread and on all,
// stb_image_resize's default filter on one thread as the peer), baseline JPEG
// encoding, and decoding a 20-megapixel JPEG, PNG and WebP file, on synthetic
// photo-like rasters.
#include <benchmark/benchmark.h>
#include <stb_image_resize.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
#include "platform/codec/resample.h"

namespace {

using orveth::codec::PixelLayout;
using orveth::codec::Raster;

// Builds a deterministic photo-like raster: each channel is a sine wave over x and y plus noise
// from a generator seeded with 7, so every call with the same size and layout gives the same
// pixels.
Raster photo(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  const std::size_t c = orveth::codec::channel_count(layout);
  Raster r{w, h, layout, orveth::codec::PixelBuffer(std::size_t{w} * h * c)};
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &r.pixels[(std::size_t{y} * w + x) * c];
      for (std::size_t k = 0; k < c; ++k) {
        // The sample stays within 8 bits: 128 ± 90 gives 38 to 218, and the noise adds 0 to 15, so
        // the top is 233; at x = 0, y = 0 the sine is 0 and the sample is 128 plus the noise.
        p[k] = static_cast<std::uint8_t>(128 + 90 * std::sin(x * 0.01 * (k + 1) + y * 0.007) +
                                         static_cast<int>(rng() % 16));
      }
    }
  }
  return r;
}

// kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
// time, so the counter reads megapixels processed per second.
void set_rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: channels, threads (0 = all).
void BM_Lanczos3_6000x4000_to_1920x1280(benchmark::State& state) {
  // An argument of 4 channels selects RGBA; any other value selects RGB.
  const Raster src =
      photo(6000, 4000, state.range(0) == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  // A thread argument of 0 lets the arena use every available thread; otherwise it is capped at
  // that count.
  tbb::task_arena arena(state.range(1) == 0 ? tbb::task_arena::automatic
                                            : static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // The resize runs inside the arena so that its parallel work is limited to the arena's
    // threads.
    arena.execute(
        [&] { benchmark::DoNotOptimize(orveth::codec::resize_lanczos3(src, 1920, 1280)); });
  }
  set_rate(state, 6000.0 * 4000.0);
}
BENCHMARK(BM_Lanczos3_6000x4000_to_1920x1280)
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);

void BM_StbResize_6000x4000_to_1920x1280(benchmark::State& state) {
  const int c = static_cast<int>(state.range(0));
  const Raster src = photo(6000, 4000, c == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  // The output buffer is allocated once, outside the timed loop, so only the resize itself is
  // measured.
  std::vector<std::uint8_t> out(std::size_t{1920} * 1280 * c);
  for (auto _ : state) {
    // Strides of 0 mean tightly packed rows.
    stbir_resize_uint8(src.pixels.data(), 6000, 4000, 0, out.data(), 1920, 1280, 0, c);
    benchmark::DoNotOptimize(out.data());
  }
  set_rate(state, 6000.0 * 4000.0);
}
BENCHMARK(BM_StbResize_6000x4000_to_1920x1280)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Lanczos3_1000x750_to_2000x1500(benchmark::State& state) {
  const Raster src = photo(1000, 750, PixelLayout::Rgb8);
  for (auto _ : state) benchmark::DoNotOptimize(orveth::codec::resize_lanczos3(src, 2000, 1500));
  // This upscale counts its rate in output pixels (3 MP), unlike the downscales, which count their
  // 24 MP of source.
  set_rate(state, 2000.0 * 1500.0);
}
BENCHMARK(BM_Lanczos3_1000x750_to_2000x1500)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg_1920x1280(benchmark::State& state) {
  const Raster src = photo(1920, 1280, PixelLayout::Rgb8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(orveth::codec::encode_jpeg(src, static_cast<int>(state.range(0))));
  }
  set_rate(state, 1920.0 * 1280.0);
}
BENCHMARK(BM_EncodeJpeg_1920x1280)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond);

// A 5472 x 3648 photo written as a file of the given kind (0 JPEG q90, 1 PNG,
// 2 WebP q80), removed when the benchmark ends.
class PhotoFile {
 public:
  explicit PhotoFile(int kind) {
    static const char* const kExtensions[] = {".jpg", ".png", ".webp"};
    // The process id in the name keeps concurrent runs from writing the same file.
    path_ = std::filesystem::temp_directory_path() /
            ("orveth-codec-bench-" + std::to_string(::getpid()) + kExtensions[kind]);
    const Raster rgb = photo(5472, 3648, PixelLayout::Rgb8);
    // Raster(rgb) makes an explicit copy to convert, which keeps the const source intact for the
    // PNG and WebP branches.
    const auto bytes = kind == 0 ? orveth::codec::encode_jpeg(rgb, 90)
                       : kind == 1
                           ? orveth::codec::encode_png(orveth::codec::to_rgba8(Raster(rgb)))
                           : orveth::codec::encode_webp(orveth::codec::to_rgba8(Raster(rgb)), 80);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
  }
  PhotoFile(const PhotoFile&) = delete;
  PhotoFile& operator=(const PhotoFile&) = delete;
  ~PhotoFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Argument: the kind of PhotoFile.
void BM_DecodeFile_5472x3648(benchmark::State& state) {
  // The file is written before the timed loop, so only decoding is measured.
  const PhotoFile file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto decoded = orveth::codec::decode_file(file.path());
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  set_rate(state, 5472.0 * 3648.0);
}
BENCHMARK(BM_DecodeFile_5472x3648)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
