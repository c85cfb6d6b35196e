#include "platform/codec/resample.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lib/fatal.h"

namespace orveth::codec {

namespace {

// Alpha is resampled premultiplied. Measured on a hard-edged sprite (opaque
// red on fully transparent green, shrunk 3x): straight alpha lets the hidden
// green bleed into the visible edge pixels (G up to 150 of 255 where the
// source had 0), premultiplied keeps them pure red. The colour of a pixel
// whose alpha comes out 0 is set to 0.

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -3.0 || x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The filter along one axis: for output sample i, `count[i]` weights starting
// at source sample `first[i]`, stored at weights[i * taps].
struct AxisFilter {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;
  std::size_t taps = 0;

  const float* at(std::size_t i) const { return weights.data() + i * taps; }
};

AxisFilter make_filter(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  AxisFilter f;
  f.taps = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
  f.first.resize(out_size);
  f.count.resize(out_size);
  f.weights.assign(f.taps * out_size, 0.0f);
  std::vector<double> w(f.taps);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support + 0.5)));
    const auto hi = std::min<std::int64_t>(
        in_size, static_cast<std::int64_t>(std::floor(center + support + 0.5)));
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(hi - lo, static_cast<std::int64_t>(f.taps)));
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      w[k] = lanczos3((static_cast<double>(lo) + k + 0.5 - center) / filter_scale);
      sum += w[k];
    }
    f.first[i] = static_cast<std::uint32_t>(lo);
    f.count[i] = static_cast<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
      f.weights[i * f.taps + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
  }
  return f;
}

// One source row to floats, four per pixel (the spare lane of RGB stays 0),
// colour premultiplied by alpha/255 for RGBA.
template <std::size_t C>
void load_row(const std::uint8_t* src, std::uint32_t width, float* out) {
  for (std::uint32_t x = 0; x < width; ++x, src += C, out += 4) {
    if constexpr (C == 4) {
      const float a = src[3];
      const float k = a * (1.0f / 255.0f);
      out[0] = src[0] * k;
      out[1] = src[1] * k;
      out[2] = src[2] * k;
      out[3] = a;
    } else {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = 0.0f;
    }
  }
}

// Horizontal pass of one row: four lanes per pixel in, C lanes per pixel out.
template <std::size_t C>
void filter_row(const float* in, const AxisFilter& f, std::uint32_t out_width, float* out) {
  for (std::uint32_t x = 0; x < out_width; ++x, out += C) {
    const float* w = f.at(x);
    const float* p = in + std::size_t{f.first[x]} * 4;
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < f.count[x]; ++k, p += 4) {
      for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
    }
    for (std::size_t c = 0; c < C; ++c) out[c] = acc[c];
  }
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

template <std::size_t C>
void store_row(const float* acc, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, acc += C, out += C) {
    if constexpr (C == 4) {
      const std::uint8_t a = to_byte(acc[3]);
      const float k = a == 0 ? 0.0f : 255.0f / acc[3];
      out[0] = to_byte(acc[0] * k);
      out[1] = to_byte(acc[1] * k);
      out[2] = to_byte(acc[2] * k);
      out[3] = a;
    } else {
      out[0] = to_byte(acc[0]);
      out[1] = to_byte(acc[1]);
      out[2] = to_byte(acc[2]);
    }
  }
}

template <std::size_t C>
Raster resize(const Raster& in, std::uint32_t width, std::uint32_t height) {
  const AxisFilter fx = make_filter(in.width, width);
  const AxisFilter fy = make_filter(in.height, height);
  Raster out{width, height, in.layout, std::vector<std::uint8_t>(std::size_t{width} * height * C)};
  const std::size_t row_floats = std::size_t{width} * C;
  // Output rows go in blocks; each block filters horizontally just the source
  // rows its vertical filters reach, so memory stays bounded by the block and
  // the rows are still in cache for the vertical pass.
  constexpr std::uint32_t kBlockRows = 32;
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, height, kBlockRows),
      [&](const tbb::blocked_range<std::uint32_t>& block) {
        const std::uint32_t src_first = fy.first[block.begin()];
        std::uint32_t src_end = src_first;
        for (std::uint32_t y = block.begin(); y < block.end(); ++y) {
          src_end = std::max(src_end, fy.first[y] + fy.count[y]);
        }
        std::vector<float> source_row(std::size_t{in.width} * 4);
        std::vector<float> rows(row_floats * (src_end - src_first));
        for (std::uint32_t sy = src_first; sy < src_end; ++sy) {
          load_row<C>(in.pixels.data() + in.stride() * sy, in.width, source_row.data());
          filter_row<C>(source_row.data(), fx, width, rows.data() + row_floats * (sy - src_first));
        }
        std::vector<float> acc(row_floats);
        for (std::uint32_t y = block.begin(); y < block.end(); ++y) {
          std::fill(acc.begin(), acc.end(), 0.0f);
          const float* w = fy.at(y);
          for (std::uint32_t k = 0; k < fy.count[y]; ++k) {
            const float* row = rows.data() + row_floats * (fy.first[y] + k - src_first);
            const float wk = w[k];
            for (std::size_t i = 0; i < row_floats; ++i) acc[i] += wk * row[i];
          }
          store_row<C>(acc.data(), width, out.pixels.data() + out.stride() * y);
        }
      },
      tbb::simple_partitioner());
  return out;
}

}  // namespace

Raster resize_lanczos3(Raster raster, std::uint32_t width, std::uint32_t height) {
  if (raster.layout != PixelLayout::Rgb8 && raster.layout != PixelLayout::Rgba8) {
    fatal("resize_lanczos3 needs an 8-bit RGB or RGBA raster");
  }
  if (width == raster.width && height == raster.height) return raster;
  if (width == 0 || height == 0 || raster.width == 0 || raster.height == 0) {
    return Raster{
        width, height, raster.layout,
        std::vector<std::uint8_t>(std::size_t{width} * height * raster.bytes_per_pixel())};
  }
  return raster.layout == PixelLayout::Rgba8 ? resize<4>(raster, width, height)
                                             : resize<3>(raster, width, height);
}

}  // namespace orveth::codec
