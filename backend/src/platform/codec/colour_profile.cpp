#include "platform/codec/colour_profile.h"

#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/codec/matrix_shaper.h"

namespace orveth::codec {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformCloser {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformCloser>;

// Rows per block when a raster is transformed across the thread pool.
constexpr std::uint32_t kBlockRows = 16;

// A profile of a device or colour space that can start a transform; device
// links, abstract, named-colour and damaged profiles give nothing.
Profile open_source_profile(ProfileBytes bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) return nullptr;
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
  if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
      kind != cmsSigColorSpaceClass) {
    return nullptr;
  }
  return profile;
}

// sRGB, or for luma a grey space with sRGB's tone curve (IEC 61966-2-1 as
// Little CMS's parametric curve of type 4).
Profile srgb_profile(bool grey) {
  if (!grey) return Profile(cmsCreate_sRGBProfile());
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (curve == nullptr) return nullptr;
  Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return profile;
}

// Little CMS's description of colour samples in `layout` (RGB layouts only).
cmsUInt32Number rgb_type(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Rgb8:
      return TYPE_RGB_8;
    case PixelLayout::Rgba8:
      return TYPE_RGBA_8;
    case PixelLayout::Rgb16:
      return TYPE_RGB_16;
    case PixelLayout::Rgba16:
      return TYPE_RGBA_16;
    case PixelLayout::Rgb32F:
      return TYPE_RGB_FLT;
    default:
      return TYPE_RGBA_FLT;
  }
}

// True when the source's colorimetric mapping to `srgb` moves no sample of a
// 17-step grid through the cube (or along the grey axis) by more than two
// 8-bit levels once clipped to the range: the source is sRGB under whatever
// name, make or version (published sRGB profiles differ from each other by
// up to about one and a half levels in the corners of the cube).
bool is_srgb(cmsHPROFILE source, cmsHPROFILE srgb, bool grey) {
  const cmsUInt32Number type = grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
  const Transform check(
      cmsCreateTransform(source, type, srgb, type, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!check) return false;
  constexpr int kSteps = 17;
  std::vector<float> grid;
  for (int r = 0; r < kSteps; ++r) {
    if (grey) {
      grid.push_back(static_cast<float>(r) / (kSteps - 1));
      continue;
    }
    for (int g = 0; g < kSteps; ++g) {
      for (int b = 0; b < kSteps; ++b) {
        for (const int v : {r, g, b}) grid.push_back(static_cast<float>(v) / (kSteps - 1));
      }
    }
  }
  std::vector<float> mapped(grid.size());
  const std::size_t channels = grey ? 1 : 3;
  cmsDoTransform(check.get(), grid.data(), mapped.data(),
                 static_cast<cmsUInt32Number>(grid.size() / channels));
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const float clipped = std::clamp(mapped[i], 0.0f, 1.0f);
    if (!(std::fabs(clipped - grid[i]) <= 2.0f / 255)) return false;  // NaN included
  }
  return true;
}

// Luma takes few values (256 or 65536): each goes once through the exact,
// unoptimised transform into a table, and every sample is looked up there.
// (Little CMS's optimised grey transforms stray by several levels in the
// shadows of steep tone curves.) Alpha, after each luma sample, stays.
template <class Sample>
void transform_luma(Raster& raster, cmsHPROFILE source, cmsHPROFILE target) {
  const cmsUInt32Number type = sizeof(Sample) == 1 ? TYPE_GRAY_8 : TYPE_GRAY_16;
  const Transform transform(
      cmsCreateTransform(source, type, target, type, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE));
  if (!transform) return;
  std::vector<Sample> table(std::size_t{std::numeric_limits<Sample>::max()} + 1);
  std::iota(table.begin(), table.end(), Sample{0});
  cmsDoTransform(transform.get(), table.data(), table.data(),
                 static_cast<cmsUInt32Number>(table.size()));
  const std::size_t step = raster.bytes_per_pixel();
  for (std::size_t i = 0; i < raster.pixels.size(); i += step) {
    Sample v;
    std::memcpy(&v, raster.pixels.data() + i, sizeof v);
    v = table[v];
    std::memcpy(raster.pixels.data() + i, &v, sizeof v);
  }
}

// Calls `convert(first pixel, pixel count)` on blocks of whole rows on the
// pool's threads.
template <class Convert>
void for_row_blocks(Raster& raster, const Convert& convert) {
  const std::size_t stride = raster.stride();
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, raster.height, kBlockRows),
                    [&](const tbb::blocked_range<std::uint32_t>& rows) {
                      convert(raster.pixels.data() + stride * rows.begin(),
                              std::size_t{raster.width} * rows.size());
                    });
}

// Colour in place through the direct transform of matrix_shaper.h; false,
// and nothing done, when the profiles are not for it.
template <class Sample>
bool convert_directly(Raster& raster, cmsHPROFILE source, cmsHPROFILE target) {
  const auto direct = MatrixShaperTransform<Sample>::from_profiles(source, target);
  if (!direct) return false;
  const std::size_t channels = channel_count(raster.layout);
  for_row_blocks(raster, [&](std::uint8_t* first, std::size_t count) {
    direct->convert(first, count, channels);
  });
  return true;
}

// Colour in place. 8- and 16-bit samples in a matrix/TRC profile take the
// direct transform (fast; within a level, within 8 16-bit levels); in any
// other profile 8-bit samples take Little CMS's optimised path (within a
// level), 16-bit and float ones its exact pipeline, so that their precision
// survives. Without its one-pixel cache a Little CMS transform keeps no state
// between calls, so one serves every thread.
void transform_colour(Raster& raster, cmsHPROFILE source, cmsHPROFILE target) {
  const std::size_t depth = bytes_per_sample(raster.layout);
  if ((depth == 1 && convert_directly<std::uint8_t>(raster, source, target)) ||
      (depth == 2 && convert_directly<std::uint16_t>(raster, source, target))) {
    return;
  }
  const cmsUInt32Number type = rgb_type(raster.layout);
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE |
                                (has_alpha(raster.layout) ? cmsFLAGS_COPY_ALPHA : 0) |
                                (bytes_per_sample(raster.layout) == 2 ? cmsFLAGS_NOOPTIMIZE : 0);
  const Transform transform(
      cmsCreateTransform(source, type, target, type, INTENT_PERCEPTUAL, flags));
  if (!transform) return;
  for_row_blocks(raster, [&](std::uint8_t* first, std::size_t count) {
    cmsDoTransform(transform.get(), first, first, static_cast<cmsUInt32Number>(count));
  });
}

}  // namespace

Raster to_srgb(Raster raster, ProfileBytes profile) {
  if (profile.empty() || raster.pixels.empty()) return raster;
  const bool grey = channel_count(raster.layout) <= 2;
  const Profile source = open_source_profile(profile);
  if (!source || cmsGetColorSpace(source.get()) != (grey ? cmsSigGrayData : cmsSigRgbData)) {
    return raster;
  }
  const Profile srgb = srgb_profile(grey);
  if (!srgb || is_srgb(source.get(), srgb.get(), grey)) return raster;
  if (!grey) {
    transform_colour(raster, source.get(), srgb.get());
  } else if (bytes_per_sample(raster.layout) == 1) {
    transform_luma<std::uint8_t>(raster, source.get(), srgb.get());
  } else {
    transform_luma<std::uint16_t>(raster, source.get(), srgb.get());
  }
  return raster;
}

bool changes_colours(ProfileBytes profile) {
  if (profile.empty()) return false;
  const Profile source = open_source_profile(profile);
  if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return false;
  const Profile srgb = srgb_profile(false);
  return srgb && !is_srgb(source.get(), srgb.get(), false);
}

void CmykToSrgb::TransformDeleter::operator()(void* transform) const {
  cmsDeleteTransform(transform);
}

std::optional<CmykToSrgb> CmykToSrgb::from_profile(ProfileBytes profile, bool inverted) {
  const Profile source = open_source_profile(profile);
  if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData) return std::nullopt;
  const Profile srgb = srgb_profile(false);
  if (!srgb) return std::nullopt;
  void* transform = cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                       srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (transform == nullptr) return std::nullopt;
  return CmykToSrgb(transform);
}

void CmykToSrgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t count) const {
  cmsDoTransform(transform_.get(), cmyk, rgb, static_cast<cmsUInt32Number>(count));
}

}  // namespace orveth::codec
