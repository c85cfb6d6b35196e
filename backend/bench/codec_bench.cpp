// Codec micro-benchmarks: Lanczos3 resampling (ours on one thread and on all,
// stb_image_resize's default filter on one thread as the peer) and baseline
// JPEG encoding, on a synthetic 24-megapixel photo-like raster.
#include <benchmark/benchmark.h>
#include <stb_image_resize.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <random>

#include "platform/codec/encode.h"
#include "platform/codec/resample.h"

namespace {

using orveth::codec::PixelLayout;
using orveth::codec::Raster;

Raster photo(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  const std::size_t c = orveth::codec::channel_count(layout);
  Raster r{w, h, layout, std::vector<std::uint8_t>(std::size_t{w} * h * c)};
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &r.pixels[(std::size_t{y} * w + x) * c];
      for (std::size_t k = 0; k < c; ++k) {
        p[k] = static_cast<std::uint8_t>(128 + 90 * std::sin(x * 0.01 * (k + 1) + y * 0.007) +
                                         static_cast<int>(rng() % 16));
      }
    }
  }
  return r;
}

void set_rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: channels, threads (0 = all).
void BM_Lanczos3_6000x4000_to_1920x1280(benchmark::State& state) {
  const Raster src =
      photo(6000, 4000, state.range(0) == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  tbb::task_arena arena(state.range(1) == 0 ? tbb::task_arena::automatic
                                            : static_cast<int>(state.range(1)));
  for (auto _ : state) {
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
  std::vector<std::uint8_t> out(std::size_t{1920} * 1280 * c);
  for (auto _ : state) {
    stbir_resize_uint8(src.pixels.data(), 6000, 4000, 0, out.data(), 1920, 1280, 0, c);
    benchmark::DoNotOptimize(out.data());
  }
  set_rate(state, 6000.0 * 4000.0);
}
BENCHMARK(BM_StbResize_6000x4000_to_1920x1280)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Lanczos3_1000x750_to_2000x1500(benchmark::State& state) {
  const Raster src = photo(1000, 750, PixelLayout::Rgb8);
  for (auto _ : state) benchmark::DoNotOptimize(orveth::codec::resize_lanczos3(src, 2000, 1500));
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

}  // namespace

BENCHMARK_MAIN();
