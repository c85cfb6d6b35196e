#include "platform/codec/ycbcr_planes.h"

#include <utility>
#include <vector>

#include "platform/codec/resample.h"

namespace orveth::codec {

namespace {

Raster empty_plane(std::uint32_t width, std::uint32_t height) {
  return Raster{width, height, PixelLayout::L8, std::vector<std::uint8_t>(std::size_t{width} * height)};
}

}  // namespace

YcbcrPlanes resize_planes(YcbcrPlanes planes, std::uint32_t width, std::uint32_t height,
                          ChromaSampling chroma, StopFlag stop) {
  // Target luma samples per target chroma sample.
  const double step = chroma == ChromaSampling::Half ? 2.0 : 1.0;
  const std::uint32_t chroma_w = chroma == ChromaSampling::Half ? width / 2 + width % 2 : width;
  const std::uint32_t chroma_h = chroma == ChromaSampling::Half ? height / 2 + height % 2 : height;
  if (width == 0 || height == 0 || planes.y.width == 0 || planes.y.height == 0) {
    return YcbcrPlanes{empty_plane(width, height), empty_plane(chroma_w, chroma_h),
                       empty_plane(chroma_w, chroma_h), step, step};
  }
  const double luma_scale_x = double(planes.y.width) / width;
  const double luma_scale_y = double(planes.y.height) / height;
  // Target chroma sample i is centred at target luma (i + 0.5) * step, which
  // is source luma (i + 0.5) * step * luma_scale, which is source chroma that
  // divided by the source's chroma step.
  const double scale_x = step * luma_scale_x / planes.chroma_step_x;
  const double scale_y = step * luma_scale_y / planes.chroma_step_y;
  YcbcrPlanes out;
  out.chroma_step_x = step;
  out.chroma_step_y = step;
  if (planes.y.width == width && planes.y.height == height) {
    out.y = std::move(planes.y);
  } else {
    const Raster* const luma[] = {&planes.y};
    out.y = std::move(resize_planes_alike(luma, width, height, luma_scale_x, luma_scale_y, stop)[0]);
  }
  if (planes.cb.width == chroma_w && planes.cb.height == chroma_h && scale_x == 1.0 &&
      scale_y == 1.0) {
    out.cb = std::move(planes.cb);
    out.cr = std::move(planes.cr);
  } else {
    const Raster* const chroma_planes[] = {&planes.cb, &planes.cr};
    std::vector<Raster> resized =
        resize_planes_alike(chroma_planes, chroma_w, chroma_h, scale_x, scale_y, stop);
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
