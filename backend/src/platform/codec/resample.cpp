#include "platform/codec/resample.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/fatal.h"
#include "platform/codec/resample_kernels.h"

namespace orveth::codec {

namespace {

// RGB rasters, the common case (photos), are resampled in fixed point: int16
// weights, int32 sums, and an int16 intermediate (resample_kernels.h). The
// rounding errors stay below a tenth of a level.
//
// Alpha is resampled premultiplied. Measured on a hard-edged sprite (opaque
// red on fully transparent green, shrunk 3x): straight alpha lets the hidden
// green bleed into the visible edge pixels (G up to 150 of 255 where the
// source had 0), premultiplied keeps them pure red. The colour of a pixel
// whose alpha comes out 0 is set to 0. RGBA stays in float: dividing by a small
// alpha afterwards would magnify fixed-point rounding into visible errors.
using kernels::kWeightBits;

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -3.0 || x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The Lanczos3 weights of a window of source samples, for every output sample
// of one axis. The kernel's argument grows by a fixed step along a window, so
// both of its sines are stepped by the angle-addition formulas from one sine
// and cosine each at the window's start: four calls to libm per window where
// there would be two per weight. Taps near the centre, where dividing by the
// squared argument would magnify the steps' rounding, are computed directly,
// as are the ends of the kernel; the other weights match the direct formula
// to within about 1e-15.
class Lanczos3Window {
 public:
  // `filter_scale`: source samples per unit of the kernel's argument (1, or
  // the reduction factor when shrinking).
  explicit Lanczos3Window(double filter_scale)
      : filter_scale_(filter_scale),
        step_(std::numbers::pi / filter_scale),
        cos_step_(std::cos(step_)),
        sin_step_(std::sin(step_)),
        cos_step3_(std::cos(step_ / 3.0)),
        sin_step3_(std::sin(step_ / 3.0)) {}

  // The weights of source samples [lo, lo + n) for the output sample centred
  // at `center` (in source samples), into w; returns their sum.
  double operator()(double center, std::int64_t lo, std::size_t n, double* w) const {
    const double start =
        std::numbers::pi * ((static_cast<double>(lo) + 0.5 - center) / filter_scale_);
    double s = std::sin(start), c = std::cos(start);
    double s3 = std::sin(start / 3.0), c3 = std::cos(start / 3.0);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double x = (static_cast<double>(lo) + k + 0.5 - center) / filter_scale_;
      if (x > -kNear && x < kNear) {
        w[k] = lanczos3(x);
      } else if (x <= -3.0 || x >= 3.0) {
        w[k] = 0.0;
      } else {
        const double px = std::numbers::pi * x;
        w[k] = 3.0 * s * s3 / (px * px);
      }
      sum += w[k];
      const double next_s = s * cos_step_ + c * sin_step_;
      c = c * cos_step_ - s * sin_step_;
      s = next_s;
      const double next_s3 = s3 * cos_step3_ + c3 * sin_step3_;
      c3 = c3 * cos_step3_ - s3 * sin_step3_;
      s3 = next_s3;
    }
    return sum;
  }

 private:
  // Below this |x| the weight is computed with libm's sines.
  static constexpr double kNear = 0.25;
  double filter_scale_;
  double step_;
  double cos_step_, sin_step_, cos_step3_, sin_step3_;
};

// The filter along one axis: for output sample i, `count[i]` weights starting
// at source sample `first[i]`, stored at weights[i * taps]. Weights that are
// zero at either end of a window are left out.
template <typename Weight>
struct AxisFilter {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<Weight> weights;
  std::size_t taps = 0;

  const Weight* at(std::size_t i) const { return weights.data() + i * taps; }
};

// Normalised weights as Weight: float as they are, int16 scaled to
// 1 << kWeightBits with the rounding remainder added to the largest weight, so
// that every output's weights sum to exactly one.
template <typename Weight>
void quantise(const double* w, std::size_t n, double sum, Weight* out) {
  if constexpr (std::is_floating_point_v<Weight>) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<Weight>(sum != 0.0 ? w[k] / sum : 0.0);
  } else {
    if (sum == 0.0) return;
    int total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < n; ++k) {
      out[k] = static_cast<Weight>(std::lround(w[k] / sum * (1 << kWeightBits)));
      total += out[k];
      if (out[k] > out[largest]) largest = k;
    }
    out[largest] = static_cast<Weight>(out[largest] + (1 << kWeightBits) - total);
  }
}

// Half the width of the window one output sample reads, in source samples.
double filter_support(std::uint32_t in_size, std::uint32_t out_size) {
  return 3.0 * std::max(double(in_size) / out_size, 1.0);
}

// Rows padded to a multiple of 8 weights, whole vectors for the kernels.
std::size_t filter_taps(double support) {
  return (static_cast<std::size_t>(std::ceil(support)) * 2 + 1 + 7) / 8 * 8;
}

template <typename Weight>
AxisFilter<Weight> make_filter(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = filter_support(in_size, out_size);
  AxisFilter<Weight> f;
  f.taps = filter_taps(support);
  f.first.resize(out_size);
  f.count.resize(out_size);
  f.weights.assign(f.taps * out_size, Weight{0});
  const Lanczos3Window lanczos(filter_scale);
  std::vector<double> w(f.taps);
  std::vector<Weight> q(f.taps);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support + 0.5)));
    const auto hi = std::min<std::int64_t>(
        in_size, static_cast<std::int64_t>(std::floor(center + support + 0.5)));
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(hi - lo, static_cast<std::int64_t>(f.taps)));
    const double sum = lanczos(center, lo, n, w.data());
    std::fill(q.begin(), q.end(), Weight{0});
    quantise(w.data(), n, sum, q.data());
    std::size_t begin = 0, end = n;
    while (begin < end && q[begin] == Weight{0}) ++begin;
    while (end > begin && q[end - 1] == Weight{0}) --end;
    f.first[i] = static_cast<std::uint32_t>(lo + static_cast<std::int64_t>(begin));
    f.count[i] = static_cast<std::uint32_t>(end - begin);
    std::copy(q.begin() + begin, q.begin() + end, f.weights.begin() + i * f.taps);
  }
  return f;
}

// --- Sources in other layouts ----------------------------------------------

// Source rows as 8-bit RGB (or RGBA) for one worker, converted from the
// decoded layout as to_rgb8 (to_rgba8) converts them: a ring of `slots` rows,
// row r kept in slot r % slots until another row needs the slot. A window of
// at most `slots` consecutive rows is then held whole at once, and a row that
// consecutive windows share is converted once.
class ConvertedRows {
 public:
  ConvertedRows(const Raster& source, std::size_t slots, bool rgba)
      : source_(source),
        rgba_(rgba),
        row_bytes_(std::size_t{source.width} * (rgba ? 4 : 3)),
        held_(slots, kNone),
        data_(slots * row_bytes_) {}

  const std::uint8_t* row(std::uint32_t y) {
    const std::size_t slot = y % held_.size();
    std::uint8_t* at = data_.data() + slot * row_bytes_;
    if (held_[slot] != y) {
      if (rgba_) {
        to_rgba8_row(source_, y, at);
      } else {
        to_rgb8_row(source_, y, at);
      }
      held_[slot] = y;
    }
    return at;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  const Raster& source_;
  bool rgba_;
  std::size_t row_bytes_;
  std::vector<std::uint32_t> held_;
  PixelBuffer data_;
};

// --- RGB, fixed point: vertical pass first, one output row at a time --------

using FixedFilter = AxisFilter<std::int16_t>;

// Intermediate rows of the vertical pass, sized without being zeroed.
using Intermediate = std::vector<std::int16_t, DefaultInitAllocator<std::int16_t>>;

// Bytes of a source row filtered per step of the vertical pass; the sums of
// one step stay in L1.
constexpr std::size_t kChunk = 192;

// Vertical pass over bytes [x0, x0 + len) of the source rows `rows`, result
// deinterleaved into the R, G and B planes at pixel x0 / 3.
void vertical_chunk(const std::uint8_t* const* rows, const std::int16_t* w, std::uint32_t n,
                    std::size_t x0, std::size_t len, std::int16_t* const planes[3]) {
  std::int16_t sums[kChunk];
  kernels::vertical_row(rows, w, n, x0, len, sums);
  const std::size_t px0 = x0 / 3;
  for (std::size_t p = 0; p < len / 3; ++p) {
    for (int c = 0; c < 3; ++c) planes[c][px0 + p] = sums[3 * p + c];
  }
}

// Horizontal pass of one row from the planes, all three channels sharing the
// filter's weights.
void horizontal_rgb(const std::int16_t* const planes[3], const FixedFilter& fx,
                    std::uint32_t out_width, std::uint8_t* out) {
  std::uint8_t* const channels[3] = {out, out + 1, out + 2};
  kernels::horizontal_row(planes, 3, {fx.first.data(), fx.weights.data(), fx.taps}, out_width,
                          channels, 3);
}

// An 8-bit RGB source is read where it is; any other is converted a row at a
// time, each worker holding the rows of one vertical window.
Raster resize_rgb(const Raster& in, std::uint32_t width, std::uint32_t height, StopFlag stop) {
  const FixedFilter fx = make_filter<std::int16_t>(in.width, width);
  const FixedFilter fy = make_filter<std::int16_t>(in.height, height);
  Raster out{width, height, PixelLayout::Rgb8, PixelBuffer(std::size_t{width} * height * 3)};
  const bool direct = in.layout == PixelLayout::Rgb8;
  const std::size_t row_bytes = std::size_t{in.width} * 3;
  // Each output row filters its source rows vertically into one intermediate
  // row, which the horizontal pass reads at once: the intermediate never
  // leaves the cache and the vertical loops run over whole contiguous rows.
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, height, 8),
      [&](const tbb::blocked_range<std::uint32_t>& block) {
        if (stop_requested(stop)) return;
        // The vertical pass writes each plane whole but for the fx.taps
        // zeros it ends in, which the padded windows may reach.
        const std::size_t plane_size = in.width + fx.taps;
        Intermediate plane_data(plane_size * 3);
        std::int16_t* const planes[3] = {plane_data.data(), plane_data.data() + plane_size,
                                         plane_data.data() + 2 * plane_size};
        for (std::int16_t* plane : planes) std::fill_n(plane + in.width, fx.taps, std::int16_t{0});
        std::vector<const std::uint8_t*> rows(fy.taps);
        std::optional<ConvertedRows> converted;
        if (!direct) converted.emplace(in, fy.taps, false);
        for (std::uint32_t y = block.begin(); y < block.end(); ++y) {
          const std::uint32_t n = fy.count[y];
          for (std::uint32_t k = 0; k < n; ++k) {
            rows[k] = direct ? in.pixels.data() + row_bytes * (fy.first[y] + k)
                             : converted->row(fy.first[y] + k);
          }
          for (std::size_t x0 = 0; x0 < row_bytes; x0 += kChunk) {
            vertical_chunk(rows.data(), fy.at(y), n, x0, std::min(kChunk, row_bytes - x0), planes);
          }
          horizontal_rgb(planes, fx, width, out.pixels.data() + out.stride() * y);
        }
      });
  return out;
}

// --- One 8-bit plane, fixed point, as RGB ----------------------------------

// The filter along one axis of a plane (PlaneAxis): each output sample
// averages `average` samples of the resized picture, each of which is the
// Lanczos3 sum over picture samples, each of which comes from the plane as
// libjpeg fills in subsampled chroma (triangle weights 3/4 and 1/4 for a step
// of 2, repetition for larger steps, edges repeated). All linear, so one set
// of weights per output sample.
FixedFilter make_plane_filter(std::uint32_t plane_size, const PlaneAxis& axis) {
  const std::uint32_t out_size = (axis.target_size + axis.average - 1) / axis.average;
  const double scale = double(axis.picture_size) / axis.target_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  const std::int64_t last = std::int64_t{plane_size} - 1;
  const Lanczos3Window lanczos(filter_scale);
  // The picture samples [lo, hi) resized sample t reads.
  const auto reach = [&](std::int64_t t) {
    const double center = (double(t) + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support + 0.5)));
    const auto hi = std::min<std::int64_t>(
        axis.picture_size, static_cast<std::int64_t>(std::floor(center + support + 0.5)));
    return std::pair{lo, hi};
  };
  // Output sample i weighs plane samples from first[i] on, its weights laid
  // end to end with the others' in `all` at [at[i], at[i + 1]).
  std::vector<std::int64_t> first(out_size, 0);
  std::vector<std::size_t> at(std::size_t{out_size} + 1, 0);
  std::vector<double> all;
  std::vector<double> w;       // one resized sample's weights over the picture
  std::vector<double> window;  // one output sample's over the plane, from `base`
  // Groups counted from the far end start this many samples before 0.
  const std::int64_t shift =
      axis.reversed ? (axis.average - axis.target_size % axis.average) % axis.average : 0;
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const std::int64_t group = std::int64_t{i} * axis.average - shift;
    const std::int64_t begin = std::max<std::int64_t>(0, group);
    const std::int64_t end =
        std::min<std::int64_t>(axis.target_size, group + std::int64_t{axis.average});
    const double subs = double(end - begin);
    // Windows move along with t: the group reads picture samples
    // [reach(begin).lo, reach(end - 1).hi), and the plane samples those come
    // from and their neighbours.
    const std::int64_t base =
        std::max<std::int64_t>(0, std::min(reach(begin).first / axis.step, last) - 1);
    const std::int64_t top = std::min(
        last, std::min(std::max<std::int64_t>(0, reach(end - 1).second - 1) / axis.step, last) + 1);
    window.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, top - base + 1)), 0.0);
    std::int64_t touched_lo = INT64_MAX, touched_hi = -1;
    const auto add = [&](std::int64_t j, double weight) {
      touched_lo = std::min(touched_lo, j);
      touched_hi = std::max(touched_hi, j);
      window[static_cast<std::size_t>(j - base)] += weight;
    };
    for (std::int64_t t = begin; t < end; ++t) {
      const double center = (double(t) + 0.5) * scale;
      const auto [lo, hi] = reach(t);
      w.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, hi - lo)));
      const double sum = lanczos(center, lo, w.size(), w.data());
      if (sum == 0.0) continue;
      // Picture sample lo + k lies at `offset` within plane sample `from`.
      std::int64_t from = lo / axis.step, offset = lo % axis.step;
      for (std::size_t k = 0; k < w.size(); ++k) {
        const double weight = w[k] / sum / subs;
        const std::int64_t j = std::min(from, last);
        if (axis.step == 2) {
          const std::int64_t other = std::clamp<std::int64_t>(offset == 0 ? j - 1 : j + 1, 0, last);
          add(j, weight * 0.75);
          add(other, weight * 0.25);
        } else {
          add(j, weight);
        }
        if (++offset == axis.step) {
          offset = 0;
          ++from;
        }
      }
    }
    if (touched_hi >= touched_lo) {
      first[i] = touched_lo;
      all.insert(all.end(), window.begin() + (touched_lo - base),
                 window.begin() + (touched_hi - base + 1));
    }
    at[i + 1] = all.size();
  }
  FixedFilter f;
  std::size_t longest = 1;
  for (std::uint32_t i = 0; i < out_size; ++i) longest = std::max(longest, at[i + 1] - at[i]);
  f.taps = (longest + 7) / 8 * 8;
  f.first.resize(out_size);
  f.count.resize(out_size);
  f.weights.assign(f.taps * out_size, 0);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double* weights = all.data() + at[i];
    const std::size_t n = at[i + 1] - at[i];
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += weights[k];
    std::int16_t* q = f.weights.data() + i * f.taps;
    quantise(weights, n, sum, q);
    std::size_t begin = 0, end = n;
    while (begin < end && q[begin] == 0) ++begin;
    while (end > begin && q[end - 1] == 0) --end;
    std::copy(q + begin, q + end, q);
    std::fill(q + (end - begin), q + f.taps, std::int16_t{0});
    f.first[i] = static_cast<std::uint32_t>(first[i] + static_cast<std::int64_t>(begin));
    f.count[i] = static_cast<std::uint32_t>(end - begin);
  }
  return f;
}

// Vertical pass over samples [x0, x0 + len) of the source rows `rows`.
void vertical_plane_chunk(const std::uint8_t* const* rows, const std::int16_t* w, std::uint32_t n,
                          std::size_t x0, std::size_t len, std::int16_t* out) {
  kernels::vertical_row(rows, w, n, x0, len, out + x0);
}

// Horizontal pass of one row of each of `count` planes (1 to 3) sharing one
// filter.
void horizontal_planes(const std::int16_t* const* rows, std::size_t count, const FixedFilter& fx,
                       std::uint32_t out_width, std::uint8_t* const* out) {
  kernels::horizontal_row(rows, count, {fx.first.data(), fx.weights.data(), fx.taps}, out_width,
                          out, 1);
}

// --- RGBA, float: horizontal pass first, in blocks of output rows ------------

using FloatFilter = AxisFilter<float>;

// Rows of floats that are written whole before they are read.
using FloatRows = std::vector<float, DefaultInitAllocator<float>>;

// One source row to floats, colour premultiplied by alpha/255.
void load_row(const std::uint8_t* src, std::uint32_t width, float* out) {
  for (std::uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
    const float a = src[3];
    const float k = a * (1.0f / 255.0f);
    out[0] = src[0] * k;
    out[1] = src[1] * k;
    out[2] = src[2] * k;
    out[3] = a;
  }
}

void filter_row(const float* in, const FloatFilter& f, std::uint32_t out_width, float* out) {
  for (std::uint32_t x = 0; x < out_width; ++x, out += 4) {
    const float* w = f.at(x);
    const float* p = in + std::size_t{f.first[x]} * 4;
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < f.count[x]; ++k, p += 4) {
      for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = acc[c];
  }
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

void store_row(const float* acc, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, acc += 4, out += 4) {
    const std::uint8_t a = to_byte(acc[3]);
    const float k = a == 0 ? 0.0f : 255.0f / acc[3];
    out[0] = to_byte(acc[0] * k);
    out[1] = to_byte(acc[1] * k);
    out[2] = to_byte(acc[2] * k);
    out[3] = a;
  }
}

// Output rows [y0, y1): filters horizontally just the source rows their
// vertical filters reach, so memory stays bounded by the block and the rows
// are still in cache for the vertical pass. `Direct`: the source is 8-bit
// RGBA, read where it is; otherwise each row is converted into one row first.
template <bool Direct>
void resize_rgba_block(const Raster& in, const FloatFilter& fx, const FloatFilter& fy,
                       std::uint32_t y0, std::uint32_t y1, Raster& out) {
  const std::uint32_t width = out.width;
  const std::size_t row_floats = std::size_t{width} * 4;
  const std::uint32_t src_first = fy.first[y0];
  std::uint32_t src_end = src_first;
  for (std::uint32_t y = y0; y < y1; ++y) src_end = std::max(src_end, fy.first[y] + fy.count[y]);
  FloatRows source_row(std::size_t{in.width} * 4);
  FloatRows rows(row_floats * (src_end - src_first));
  std::optional<ConvertedRows> converted;
  if constexpr (!Direct) converted.emplace(in, 1, true);
  for (std::uint32_t sy = src_first; sy < src_end; ++sy) {
    if constexpr (Direct) {
      load_row(in.pixels.data() + in.stride() * sy, in.width, source_row.data());
    } else {
      load_row(converted->row(sy), in.width, source_row.data());
    }
    filter_row(source_row.data(), fx, width, rows.data() + row_floats * (sy - src_first));
  }
  FloatRows acc(row_floats);
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = fy.at(y);
    for (std::uint32_t k = 0; k < fy.count[y]; ++k) {
      const float* row = rows.data() + row_floats * (fy.first[y] + k - src_first);
      const float wk = w[k];
      for (std::size_t i = 0; i < row_floats; ++i) acc[i] += wk * row[i];
    }
    store_row(acc.data(), width, out.pixels.data() + out.stride() * y);
  }
}

Raster resize_rgba(const Raster& in, std::uint32_t width, std::uint32_t height, StopFlag stop) {
  const FloatFilter fx = make_filter<float>(in.width, width);
  const FloatFilter fy = make_filter<float>(in.height, height);
  Raster out{width, height, PixelLayout::Rgba8, PixelBuffer(std::size_t{width} * height * 4)};
  const bool direct = in.layout == PixelLayout::Rgba8;
  constexpr std::uint32_t kBlockRows = 32;
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, height, kBlockRows),
      [&](const tbb::blocked_range<std::uint32_t>& block) {
        if (stop_requested(stop)) return;
        if (direct) {
          resize_rgba_block<true>(in, fx, fy, block.begin(), block.end(), out);
        } else {
          resize_rgba_block<false>(in, fx, fy, block.begin(), block.end(), out);
        }
      },
      tbb::simple_partitioner());
  return out;
}

}  // namespace

std::uint64_t resize_bytes(std::uint32_t in_width, std::uint32_t in_height, PixelLayout from,
                           std::uint32_t width, std::uint32_t height, PixelLayout to) {
  const bool rgba = to == PixelLayout::Rgba8;
  // Doubles hold every sum without overflow; the figure saturates.
  const auto whole = [](double bytes) {
    return bytes >= 0x1p63 ? UINT64_MAX : static_cast<std::uint64_t>(std::ceil(bytes));
  };
  if (width == 0 || height == 0 || in_width == 0 || in_height == 0) {
    return whole(double(width) * height * (rgba ? 4 : 3));
  }
  // Weights (at most four bytes each) with their first and count entries.
  const auto filter_bytes = [](std::uint32_t in_size, std::uint32_t out_size) {
    return double(out_size) * (double(filter_taps(filter_support(in_size, out_size))) * 4 + 8);
  };
  double bytes = double(width) * height * (rgba ? 4 : 3) + filter_bytes(in_width, width) +
                 filter_bytes(in_height, height);
  // Each worker's buffers. RGBA: a source row and an accumulator row as
  // floats, and the horizontally filtered source rows of a block of 32 output
  // rows. RGB: the three int16 planes of one row, padded by the taps, and a
  // window of row pointers. A source in another layout adds its converted
  // rows: one for RGBA, a vertical window with their tags for RGB.
  const double scale_y = double(in_height) / height;
  const double taps_x = double(filter_taps(filter_support(in_width, width)));
  const double taps_y = double(filter_taps(filter_support(in_height, height)));
  const double block_rows =
      std::min(double(in_height), 32 * scale_y + 2 * filter_support(in_height, height) + 2);
  double per_worker = rgba ? double(in_width) * 16 + double(width) * 16 + block_rows * width * 16
                           : (double(in_width) + taps_x) * 6 + taps_y * 8;
  if (from != to) {
    per_worker += rgba ? double(in_width) * 4 + 4 : taps_y * (double(in_width) * 3 + 4);
  }
  bytes += per_worker * std::max(1u, std::thread::hardware_concurrency());
  return whole(bytes);
}

std::vector<Raster> resize_planes_alike(std::span<const Raster* const> planes, const PlaneAxis& x,
                                        const PlaneAxis& y, StopFlag stop) {
  const std::uint32_t width = x.average == 0 ? 0 : (x.target_size + x.average - 1) / x.average;
  const std::uint32_t height = y.average == 0 ? 0 : (y.target_size + y.average - 1) / y.average;
  std::vector<Raster> out;
  for (const Raster* plane : planes) {
    if (plane->layout != PixelLayout::L8 || plane->width != planes[0]->width ||
        plane->height != planes[0]->height) {
      fatal("resize_planes_alike needs 8-bit luma rasters of one size");
    }
    out.push_back(Raster{width, height, PixelLayout::L8, PixelBuffer(std::size_t{width} * height)});
  }
  if (planes.empty() || width == 0 || height == 0 || planes[0]->width == 0 ||
      planes[0]->height == 0 || x.picture_size == 0 || y.picture_size == 0) {
    return out;
  }
  const std::uint32_t in_width = planes[0]->width;
  const FixedFilter fx = make_plane_filter(in_width, x);
  const FixedFilter fy = make_plane_filter(planes[0]->height, y);
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, height, 8),
      [&](const tbb::blocked_range<std::uint32_t>& block) {
        if (stop_requested(stop)) return;
        // The vertical pass writes each row whole but for the fx.taps zeros
        // it ends in, which the padded windows may reach.
        const std::size_t row_size = in_width + fx.taps;
        Intermediate row_data(row_size * planes.size());
        for (std::size_t p = 0; p < planes.size(); ++p) {
          std::fill_n(row_data.data() + p * row_size + in_width, fx.taps, std::int16_t{0});
        }
        std::vector<const std::int16_t*> filtered(planes.size());
        std::vector<std::uint8_t*> written(planes.size());
        std::vector<const std::uint8_t*> rows(fy.taps);
        for (std::uint32_t y = block.begin(); y < block.end(); ++y) {
          const std::uint32_t n = fy.count[y];
          for (std::size_t p = 0; p < planes.size(); ++p) {
            for (std::uint32_t k = 0; k < n; ++k) {
              rows[k] = planes[p]->pixels.data() + std::size_t{in_width} * (fy.first[y] + k);
            }
            std::int16_t* row = row_data.data() + p * row_size;
            for (std::size_t x0 = 0; x0 < in_width; x0 += kChunk) {
              vertical_plane_chunk(rows.data(), fy.at(y), n, x0,
                                   std::min<std::size_t>(kChunk, in_width - x0), row);
            }
            filtered[p] = row;
            written[p] = out[p].pixels.data() + std::size_t{width} * y;
          }
          // Up to three planes at once: one filter's weights serve them all.
          for (std::size_t p = 0; p < planes.size(); p += 3) {
            const std::size_t count = std::min<std::size_t>(3, planes.size() - p);
            horizontal_planes(filtered.data() + p, count, fx, width, written.data() + p);
          }
        }
      });
  return out;
}

Raster resize_lanczos3(Raster raster, std::uint32_t width, std::uint32_t height, PixelLayout to,
                       StopFlag stop) {
  if (to != PixelLayout::Rgb8 && to != PixelLayout::Rgba8) {
    fatal("resize_lanczos3 makes 8-bit RGB or RGBA");
  }
  if (width == raster.width && height == raster.height) {
    return to == PixelLayout::Rgba8 ? to_rgba8(std::move(raster)) : to_rgb8(std::move(raster));
  }
  if (width == 0 || height == 0 || raster.width == 0 || raster.height == 0) {
    // Nothing to filter from: the pixels are written as zeros.
    return Raster{width, height, to,
                  PixelBuffer(std::size_t{width} * height * channel_count(to), 0)};
  }
  return to == PixelLayout::Rgba8 ? resize_rgba(raster, width, height, stop)
                                  : resize_rgb(raster, width, height, stop);
}

Raster resize_lanczos3(Raster raster, std::uint32_t width, std::uint32_t height, StopFlag stop) {
  if (raster.layout != PixelLayout::Rgb8 && raster.layout != PixelLayout::Rgba8) {
    fatal("resize_lanczos3 needs an 8-bit RGB or RGBA raster");
  }
  const PixelLayout layout = raster.layout;
  return resize_lanczos3(std::move(raster), width, height, layout, stop);
}

}  // namespace orveth::codec
