#include "platform/codec/ycbcr_planes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "lib/fatal.h"
#include "platform/codec/resample.h"

namespace orveth::codec {

namespace {

Raster empty_plane(std::uint32_t width, std::uint32_t height) {
  return Raster{width, height, PixelLayout::L8,
                PixelBuffer(std::size_t{width} * height)};
}

// The stored axes that showing the picture reverses (orientation.cpp).
bool reverses_x(Orientation orientation) {
  return orientation == Orientation::FlipHorizontal || orientation == Orientation::Rotate180 ||
         orientation == Orientation::Transverse || orientation == Orientation::Rotate270;
}

bool reverses_y(Orientation orientation) {
  return orientation == Orientation::Rotate180 || orientation == Orientation::FlipVertical ||
         orientation == Orientation::Rotate90 || orientation == Orientation::Transverse;
}

// How the RGB path forms each chroma sample of a picture kept at its size
// along one axis of `size` luma samples, from a plane whose samples cover
// `step` luma samples each: libjpeg fills in every luma position (with
// `triangle`, weights 3/4 and 1/4 for a step of 2, which libjpeg applies when
// neither axis has a larger step; otherwise the sample repeated; edges
// repeated), and the encoder averages the pair of positions under each
// chroma sample it writes (one position at an odd end). The pairs are counted
// from the far end when the axis is reversed afterwards, so that they are the
// encoder's pairs in the turned picture. Each chroma sample is up to three
// plane samples with weights in eighths that add up to 8.
struct AxisTaps {
  static constexpr int kTaps = 3;
  std::vector<std::array<std::uint32_t, kTaps>> at;
  std::vector<std::array<std::uint16_t, kTaps>> weight;
  // Away from the edges the taps repeat: for chroma samples i in
  // [regular_begin, regular_end), at[i][k] = at[regular_begin][k] + stride *
  // (i - regular_begin) with the weights of regular_begin (stride 2 for a
  // plane at luma size, 1 for one at half; no run for other steps).
  std::uint32_t regular_begin = 0;
  std::uint32_t regular_end = 0;
  std::uint32_t stride = 0;
};

// Finds the run of chroma samples whose taps repeat (AxisTaps).
void find_regular_run(AxisTaps& taps, std::uint32_t step) {
  const auto pairs = static_cast<std::uint32_t>(taps.at.size());
  taps.stride = step == 1 ? 2 : step == 2 ? 1 : 0;
  if (taps.stride == 0 || pairs == 0) return;
  const std::uint32_t middle = pairs / 2;
  const auto repeats = [&](std::uint32_t i) {
    for (int k = 0; k < AxisTaps::kTaps; ++k) {
      if (taps.weight[i][k] != taps.weight[middle][k] ||
          std::int64_t{taps.at[i][k]} - std::int64_t{taps.at[middle][k]} !=
              (std::int64_t{i} - middle) * taps.stride) {
        return false;
      }
    }
    return true;
  };
  taps.regular_begin = middle;
  taps.regular_end = middle + 1;
  while (taps.regular_begin > 0 && repeats(taps.regular_begin - 1)) --taps.regular_begin;
  while (taps.regular_end < pairs && repeats(taps.regular_end)) ++taps.regular_end;
}

AxisTaps axis_taps(std::uint32_t size, std::uint32_t step, std::uint32_t plane_size,
                   bool reversed, bool triangle) {
  const std::uint32_t pairs = (size + 1) / 2;
  const std::int64_t shift = reversed ? size % 2 : 0;
  const std::int64_t last = std::int64_t{plane_size} - 1;
  AxisTaps taps;
  taps.at.resize(pairs);
  taps.weight.resize(pairs);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    auto& at = taps.at[i];
    auto& weight = taps.weight[i];
    int used = 0;
    const auto add = [&](std::int64_t sample, std::uint16_t eighths) {
      const auto j = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sample, 0, last));
      for (int k = 0; k < used; ++k) {
        if (at[k] == j) {
          weight[k] = static_cast<std::uint16_t>(weight[k] + eighths);
          return;
        }
      }
      at[used] = j;
      weight[used++] = eighths;
    };
    const std::int64_t begin = std::max<std::int64_t>(std::int64_t{2} * i - shift, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{2} * i - shift + 1, size - 1);
    // Eighths each luma position of the pair carries.
    const auto share = static_cast<std::uint16_t>(8 / (end - begin + 1));
    for (std::int64_t p = begin; p <= end; ++p) {
      const std::int64_t j = p / step;
      if (step == 2 && triangle) {
        add(j, static_cast<std::uint16_t>(share * 3 / 4));
        add(p % 2 == 0 ? j - 1 : j + 1, static_cast<std::uint16_t>(share / 4));
      } else {
        add(j, share);
      }
    }
    for (int k = used; k < AxisTaps::kTaps; ++k) {
      at[k] = at[0];
      weight[k] = 0;
    }
  }
  find_regular_run(taps, step);
  return taps;
}

// Chroma samples [begin, end) of one row from its column sums, each from its
// own taps.
void weigh_by_table(const std::uint16_t* sums, const AxisTaps& x, std::uint32_t begin,
                    std::uint32_t end, std::uint8_t* out) {
  for (std::uint32_t i = begin; i < end; ++i) {
    const auto& at = x.at[i];
    const auto& weight = x.weight[i];
    const std::uint32_t total =
        weight[0] * sums[at[0]] + weight[1] * sums[at[1]] + weight[2] * sums[at[2]];
    out[i] = static_cast<std::uint8_t>((total + 32) >> 6);
  }
}

// The regular run of one row, with the stride known to the compiler so that
// it vectorises the loop.
template <std::uint32_t kStride>
void weigh_regular(const std::uint16_t* sums, const AxisTaps& x, std::uint8_t* out) {
  const std::uint32_t first = x.regular_begin;
  const std::uint16_t* const s0 = sums + x.at[first][0];
  const std::uint16_t* const s1 = sums + x.at[first][1];
  const std::uint16_t* const s2 = sums + x.at[first][2];
  const std::uint16_t w0 = x.weight[first][0];
  const std::uint16_t w1 = x.weight[first][1];
  const std::uint16_t w2 = x.weight[first][2];
  const std::uint32_t count = x.regular_end - first;
  std::uint8_t* const o = out + first;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t j = std::size_t{kStride} * n;
    // At most 8 x 8 x 255 + 32: 16 bits suffice.
    const auto total = static_cast<std::uint16_t>(w0 * s0[j] + w1 * s1[j] + w2 * s2[j] + 32);
    o[n] = static_cast<std::uint8_t>(total >> 6);
  }
}

// One output row of a halved chroma plane: rows a, b and c of the plane
// weighted together along y (weights in eighths), then those sums along x.
void halve_row(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
               const std::array<std::uint16_t, AxisTaps::kTaps>& weight, std::uint32_t plane_width,
               const AxisTaps& x, std::uint16_t* sums, std::uint8_t* out) {
  const std::uint16_t wa = weight[0], wb = weight[1], wc = weight[2];
  for (std::uint32_t i = 0; i < plane_width; ++i) {
    sums[i] = static_cast<std::uint16_t>(wa * a[i] + wb * b[i] + wc * c[i]);
  }
  const auto width = static_cast<std::uint32_t>(x.at.size());
  weigh_by_table(sums, x, 0, x.regular_begin, out);
  if (x.stride == 1) weigh_regular<1>(sums, x, out);
  if (x.stride == 2) weigh_regular<2>(sums, x, out);
  weigh_by_table(sums, x, x.regular_end, width, out);
}

}  // namespace

struct ChromaHalving::State {
  AxisTaps x;
  AxisTaps y;
  std::uint32_t plane_width = 0;
  std::uint32_t plane_height = 0;
  Raster out[2];                  // the halved Cb and Cr
  std::uint32_t rows_in = 0;      // rows of each plane handed over so far
  std::uint32_t next_out = 0;     // the next output row
  std::uint32_t carry_first = 0;  // the first row carried over
  std::uint32_t carry_capacity = 0;
  PixelBuffer carry[2];  // rows [carry_first, rows_in) of each plane
  PixelBuffer spare[2];  // where the next carry is gathered
  std::vector<std::uint16_t> sums;
};

ChromaHalving::ChromaHalving(std::uint32_t width, std::uint32_t height, std::uint32_t plane_width,
                             std::uint32_t plane_height, std::uint32_t step_x, std::uint32_t step_y,
                             Orientation orientation)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  const bool triangle = step_x <= 2 && step_y <= 2;
  s.x = axis_taps(width, step_x, plane_width, reverses_x(orientation), triangle);
  s.y = axis_taps(height, step_y, plane_height, reverses_y(orientation), triangle);
  s.plane_width = plane_width;
  s.plane_height = plane_height;
  for (Raster& plane : s.out) {
    plane = empty_plane(static_cast<std::uint32_t>(s.x.at.size()),
                        static_cast<std::uint32_t>(s.y.at.size()));
  }
  // Between bands the rows from the first one the next output row reads to
  // the last one in wait: never more than one output row's spread.
  std::uint32_t spread = 0;
  for (const auto& at : s.y.at) {
    const auto [low, high] = std::minmax({at[0], at[1], at[2]});
    spread = std::max(spread, high - low);
  }
  s.carry_capacity = spread + 1;
  for (int p = 0; p < 2; ++p) {
    s.carry[p].resize(std::size_t{s.carry_capacity} * plane_width);
    s.spare[p].resize(std::size_t{s.carry_capacity} * plane_width);
  }
  s.sums.resize(plane_width);
}

ChromaHalving::~ChromaHalving() = default;

void ChromaHalving::add_rows(const std::uint8_t* const* cb, const std::uint8_t* const* cr,
                             std::uint32_t count) {
  State& s = *state_;
  const std::uint8_t* const* const band[2] = {cb, cr};
  const std::uint32_t first = s.rows_in;
  s.rows_in += count;
  // Row i of plane p: from the band or from the rows carried over.
  const auto row = [&](int p, std::uint32_t i) -> const std::uint8_t* {
    if (i >= first) return band[p][i - first];
    if (i < s.carry_first) fatal("ChromaHalving needs its rows top to bottom");
    return s.carry[p].data() + std::size_t{i - s.carry_first} * s.plane_width;
  };
  const auto out_height = static_cast<std::uint32_t>(s.y.at.size());
  for (; s.next_out < out_height; ++s.next_out) {
    const auto& at = s.y.at[s.next_out];
    if (std::max({at[0], at[1], at[2]}) >= s.rows_in) break;
    for (int p = 0; p < 2; ++p) {
      halve_row(row(p, at[0]), row(p, at[1]), row(p, at[2]), s.y.weight[s.next_out], s.plane_width,
                s.x, s.sums.data(),
                s.out[p].pixels.data() + std::size_t{s.out[p].width} * s.next_out);
    }
  }
  // Keep what the next output row still reads.
  std::uint32_t keep = s.rows_in;
  if (s.next_out < out_height) {
    const auto& at = s.y.at[s.next_out];
    keep = std::min({at[0], at[1], at[2], s.rows_in});
  }
  if (s.rows_in - keep > s.carry_capacity) fatal("ChromaHalving carries more rows than it holds");
  for (int p = 0; p < 2; ++p) {
    for (std::uint32_t i = keep; i < s.rows_in; ++i) {
      std::memcpy(s.spare[p].data() + std::size_t{i - keep} * s.plane_width, row(p, i),
                  s.plane_width);
    }
    std::swap(s.carry[p], s.spare[p]);
  }
  s.carry_first = keep;
}

YcbcrPlanes ChromaHalving::planes(Raster y) && {
  State& s = *state_;
  if (s.rows_in < s.plane_height || s.next_out < s.y.at.size()) {
    fatal("ChromaHalving::planes needs every row of the chroma planes");
  }
  YcbcrPlanes planes{std::move(y), std::move(s.out[0]), std::move(s.out[1]), 2, 2};
  planes.chroma_halved = true;
  return planes;
}

namespace {

// The chroma of a picture kept at its size, at the half size the encoder
// writes, as the RGB path gives it (axis_taps) with no picture-sized buffer
// in between.
YcbcrPlanes halve_chroma(YcbcrPlanes planes, Orientation orientation) {
  ChromaHalving halving(planes.y.width, planes.y.height, planes.cb.width, planes.cb.height,
                        planes.chroma_step_x, planes.chroma_step_y, orientation);
  std::vector<const std::uint8_t*> rows[2];
  for (int p = 0; p < 2; ++p) {
    const Raster& plane = p == 0 ? planes.cb : planes.cr;
    for (std::uint32_t i = 0; i < plane.height; ++i) {
      rows[p].push_back(plane.pixels.data() + std::size_t{plane.width} * i);
    }
  }
  halving.add_rows(rows[0].data(), rows[1].data(), planes.cb.height);
  return std::move(halving).planes(std::move(planes.y));
}

}  // namespace

YcbcrPlanes resize_planes(YcbcrPlanes planes, std::uint32_t width, std::uint32_t height,
                          ChromaSampling chroma, Orientation orientation, StopFlag stop) {
  const std::uint32_t average = chroma == ChromaSampling::Half ? 2 : 1;
  const std::uint32_t chroma_w = (width + average - 1) / average;
  const std::uint32_t chroma_h = (height + average - 1) / average;
  if (width == 0 || height == 0 || planes.y.width == 0 || planes.y.height == 0) {
    return YcbcrPlanes{empty_plane(width, height), empty_plane(chroma_w, chroma_h),
                       empty_plane(chroma_w, chroma_h), average, average};
  }
  const bool luma_kept = planes.y.width == width && planes.y.height == height;
  if (planes.chroma_halved) {
    if (!luma_kept || average != 2) fatal("resize_planes cannot resize chroma halved already");
    return planes;
  }
  YcbcrPlanes out;
  out.chroma_step_x = average;
  out.chroma_step_y = average;
  const PlaneAxis luma_x{planes.y.width, 1, width, 1, false};
  const PlaneAxis luma_y{planes.y.height, 1, height, 1, false};
  if (!luma_kept && average == 1 && planes.chroma_step_x == 1 && planes.chroma_step_y == 1) {
    // Chroma at luma size bound for luma size (a reduced-scale decode to
    // 4:4:4): the planes share both filters and go through in one pass.
    const Raster* const all[] = {&planes.y, &planes.cb, &planes.cr};
    std::vector<Raster> resized = resize_planes_alike(all, luma_x, luma_y, stop);
    out.y = std::move(resized[0]);
    out.cb = std::move(resized[1]);
    out.cr = std::move(resized[2]);
    return out;
  }
  if (luma_kept && average == 2) return halve_chroma(std::move(planes), orientation);
  if (luma_kept) {
    out.y = std::move(planes.y);
  } else {
    const Raster* const luma[] = {&planes.y};
    out.y = std::move(resize_planes_alike(luma, luma_x, luma_y, stop)[0]);
  }
  const PlaneAxis chroma_x{luma_x.picture_size, planes.chroma_step_x, width, average,
                           reverses_x(orientation)};
  const PlaneAxis chroma_y{luma_y.picture_size, planes.chroma_step_y, height, average,
                           reverses_y(orientation)};
  if (average == 1 && planes.chroma_step_x == 1 && planes.chroma_step_y == 1 &&
      luma_x.picture_size == width && luma_y.picture_size == height) {
    // 4:4:4 kept at its size.
    out.cb = std::move(planes.cb);
    out.cr = std::move(planes.cr);
  } else {
    const Raster* const chroma_planes[] = {&planes.cb, &planes.cr};
    std::vector<Raster> resized = resize_planes_alike(chroma_planes, chroma_x, chroma_y, stop);
    out.cb = std::move(resized[0]);
    out.cr = std::move(resized[1]);
  }
  return out;
}

YcbcrPlanes orient_planes(YcbcrPlanes planes, Orientation orientation) {
  if (orientation == Orientation::Normal) return planes;
  if (swaps_axes(orientation)) std::swap(planes.chroma_step_x, planes.chroma_step_y);
  planes.y = apply_orientation(std::move(planes.y), orientation);
  planes.cb = apply_orientation(std::move(planes.cb), orientation);
  planes.cr = apply_orientation(std::move(planes.cr), orientation);
  return planes;
}

}  // namespace orveth::codec
