#include "platform/codec/ycbcr_planes.h"

#include <utility>
#include <vector>

#include "platform/codec/resample.h"

namespace orveth::codec {

namespace {

Raster empty_plane(std::uint32_t width, std::uint32_t height) {
  return Raster{width, height, PixelLayout::L8,
                PixelBuffer(std::size_t{width} * height)};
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
  if (luma_kept) {
    out.y = std::move(planes.y);
  } else {
    const Raster* const luma[] = {&planes.y};
    out.y = std::move(resize_planes_alike(luma, luma_x, luma_y, stop)[0]);
  }
  // The stored axes that showing the picture reverses (orientation.cpp).
  const bool reversed_x =
      orientation == Orientation::FlipHorizontal || orientation == Orientation::Rotate180 ||
      orientation == Orientation::Transverse || orientation == Orientation::Rotate270;
  const bool reversed_y =
      orientation == Orientation::Rotate180 || orientation == Orientation::FlipVertical ||
      orientation == Orientation::Rotate90 || orientation == Orientation::Transverse;
  const PlaneAxis chroma_x{luma_x.picture_size, planes.chroma_step_x, width, average, reversed_x};
  const PlaneAxis chroma_y{luma_y.picture_size, planes.chroma_step_y, height, average, reversed_y};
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
