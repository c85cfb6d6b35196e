#include "platform/codec/ycbcr_planes.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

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

// One chroma plane halved for a picture kept at its size: the plane's rows
// weighted together along y, then those sums along x.
Raster halve_plane(const Raster& plane, const AxisTaps& x, const AxisTaps& y) {
  const auto width = static_cast<std::uint32_t>(x.at.size());
  const auto height = static_cast<std::uint32_t>(y.at.size());
  Raster out = empty_plane(width, height);
  std::vector<std::uint16_t> column_sums(plane.width);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* const a = plane.pixels.data() + std::size_t{plane.width} * y.at[row][0];
    const std::uint8_t* const b = plane.pixels.data() + std::size_t{plane.width} * y.at[row][1];
    const std::uint8_t* const c = plane.pixels.data() + std::size_t{plane.width} * y.at[row][2];
    const std::uint16_t wa = y.weight[row][0], wb = y.weight[row][1], wc = y.weight[row][2];
    std::uint16_t* const sums = column_sums.data();
    for (std::uint32_t i = 0; i < plane.width; ++i) {
      sums[i] = static_cast<std::uint16_t>(wa * a[i] + wb * b[i] + wc * c[i]);
    }
    std::uint8_t* const o = out.pixels.data() + std::size_t{width} * row;
    weigh_by_table(sums, x, 0, x.regular_begin, o);
    if (x.stride == 1) weigh_regular<1>(sums, x, o);
    if (x.stride == 2) weigh_regular<2>(sums, x, o);
    weigh_by_table(sums, x, x.regular_end, width, o);
  }
  return out;
}

// The chroma of a picture kept at its size, at the half size the encoder
// writes, as the RGB path gives it (axis_taps) with no picture-sized buffer
// in between.
YcbcrPlanes halve_chroma(YcbcrPlanes planes, Orientation orientation) {
  const bool triangle = planes.chroma_step_x <= 2 && planes.chroma_step_y <= 2;
  const AxisTaps x = axis_taps(planes.y.width, planes.chroma_step_x, planes.cb.width,
                               reverses_x(orientation), triangle);
  const AxisTaps y = axis_taps(planes.y.height, planes.chroma_step_y, planes.cb.height,
                               reverses_y(orientation), triangle);
  planes.chroma_step_x = 2;
  planes.chroma_step_y = 2;
  planes.cb = halve_plane(planes.cb, x, y);
  planes.cr = halve_plane(planes.cr, x, y);
  return planes;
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
  YcbcrPlanes out;
  out.chroma_step_x = average;
  out.chroma_step_y = average;
  const PlaneAxis luma_x{planes.y.width, 1, width, 1, false};
  const PlaneAxis luma_y{planes.y.height, 1, height, 1, false};
  const bool luma_kept = planes.y.width == width && planes.y.height == height;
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
