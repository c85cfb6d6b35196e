#include "platform/codec/colour_profile.h"

#include <lcms2.h>
#include <lcms2_plugin.h>  // cmsMAT3 with its product and inverse
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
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

// The grid of the sRGB check: 17 levels per channel through the cube (or
// along the grey axis), 0, 1/16, ..., 1.
constexpr int kGridSteps = 17;

// How far the mapping to sRGB may move a grid sample once clipped to the
// range: two 8-bit levels.
constexpr double kSrgbTolerance = 2.0 / 255;

// True when the source's colorimetric mapping to `srgb` moves no sample of
// the grid through the cube (or along the grey axis) by more than the
// tolerance: the source is sRGB under whatever name, make or version
// (published sRGB profiles differ from each other by up to about one and a
// half levels in the corners of the cube). Little CMS's float transform
// decides; srgb_by_colorants settles most RGB profiles without it.
bool is_srgb_exactly(cmsHPROFILE source, cmsHPROFILE srgb, bool grey) {
  const cmsUInt32Number type = grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
  const Transform check(
      cmsCreateTransform(source, type, srgb, type, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!check) return false;
  std::vector<float> grid;
  for (int r = 0; r < kGridSteps; ++r) {
    if (grey) {
      grid.push_back(static_cast<float>(r) / (kGridSteps - 1));
      continue;
    }
    for (int g = 0; g < kGridSteps; ++g) {
      for (int b = 0; b < kGridSteps; ++b) {
        for (const int v : {r, g, b}) grid.push_back(static_cast<float>(v) / (kGridSteps - 1));
      }
    }
  }
  std::vector<float> mapped(grid.size());
  const std::size_t channels = grey ? 1 : 3;
  cmsDoTransform(check.get(), grid.data(), mapped.data(),
                 static_cast<cmsUInt32Number>(grid.size() / channels));
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const float clipped = std::clamp(mapped[i], 0.0f, 1.0f);
    if (!(std::fabs(clipped - grid[i]) <= static_cast<float>(kSrgbTolerance))) return false;
  }
  return true;
}

// How far srgb_by_colorants's figures may lie from Little CMS's in output
// terms, and the linear values (summed over a sample's channels) up to which
// that holds. Little CMS joins the two profiles' matrices into one in double
// precision, or drops the product when it is within 1e-5 of the identity, and
// rounds to float between stages; sRGB's encoding rises at most 12.92 per
// unit of linear light, so its result lies within 12.92 x (1e-5 x 7 + float
// rounding) < 1e-3 of ours. (Measured on sRGB, Adobe RGB and hundreds of
// made-up profiles: within 3e-7.)
constexpr double kMargin = 1e-3;
constexpr double kMaxLinearSum = 7;

// sRGB's side of the grid check, from Little CMS's own sRGB profile (the one
// the exact check maps to), made once: the matrix from XYZ (D50) to sRGB's
// linear RGB, and for each grid level the range of linear values whose
// encoding, clipped, lies within the tolerance of the level less the margin
// (surely within) and more the margin (possibly within). sRGB's encoding
// rises steadily, so these are the decoded ends of each band.
struct SrgbGrid {
  struct Band {
    double low;
    double high;
  };
  cmsMAT3 from_xyz;
  std::array<Band, kGridSteps> surely;
  std::array<Band, kGridSteps> possibly;
};

std::optional<SrgbGrid> make_srgb_grid() {
  const Profile srgb = srgb_profile(false);
  const std::optional<MatrixShaperInput> input =
      srgb ? matrix_shaper_input(srgb.get(), INTENT_RELATIVE_COLORIMETRIC) : std::nullopt;
  SrgbGrid grid;
  if (!input || !_cmsMAT3inverse(&input->to_xyz, &grid.from_xyz)) return std::nullopt;
  const cmsToneCurve* decode = input->curves[0];
  const auto band = [decode](double level, double tolerance) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const auto linear = [decode](double v) {
      return static_cast<double>(cmsEvalToneCurveFloat(decode, static_cast<float>(v)));
    };
    return SrgbGrid::Band{level - tolerance <= 0 ? -kInfinity : linear(level - tolerance),
                          level + tolerance >= 1 ? kInfinity : linear(level + tolerance)};
  };
  for (int v = 0; v < kGridSteps; ++v) {
    const double level = static_cast<double>(v) / (kGridSteps - 1);
    grid.surely[v] = band(level, kSrgbTolerance - kMargin);
    grid.possibly[v] = band(level, kSrgbTolerance + kMargin);
  }
  return grid;
}

// The exact check's answer for a matrix/TRC RGB source, worked out from its
// colorants and tone curves (each grid sample through its curves and the
// 3x3 matrix into sRGB's linear RGB, compared with the bands of its level) at
// a small fraction of the cost of building and running Little CMS's
// transform. Nothing where that does not settle it: other profiles, a
// sample within the margin of the tolerance, curves beyond the range the
// margin holds for.
std::optional<bool> srgb_by_colorants(cmsHPROFILE source) {
  static const std::optional<SrgbGrid> srgb = make_srgb_grid();
  const std::optional<MatrixShaperInput> input =
      matrix_shaper_input(source, INTENT_RELATIVE_COLORIMETRIC);
  if (!srgb || !input) return std::nullopt;
  cmsMAT3 m;
  _cmsMAT3per(&m, &srgb->from_xyz, &input->to_xyz);
  std::array<std::array<double, kGridSteps>, 3> linear;
  double reach = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    double most = 0;
    for (int v = 0; v < kGridSteps; ++v) {
      const float x =
          cmsEvalToneCurveFloat(input->curves[c], static_cast<float>(v) / (kGridSteps - 1));
      if (!std::isfinite(x)) return std::nullopt;
      linear[c][v] = x;
      most = std::max(most, std::fabs(static_cast<double>(x)));
    }
    reach += most;
  }
  if (!(reach <= kMaxLinearSum)) return std::nullopt;
  bool settled = true;
  for (int r = 0; r < kGridSteps; ++r) {
    for (int g = 0; g < kGridSteps; ++g) {
      for (int b = 0; b < kGridSteps; ++b) {
        const int levels[3] = {r, g, b};
        for (int o = 0; o < 3; ++o) {
          const double x =
              m.v[o].n[0] * linear[0][r] + m.v[o].n[1] * linear[1][g] + m.v[o].n[2] * linear[2][b];
          const SrgbGrid::Band& surely = srgb->surely[levels[o]];
          if (x >= surely.low && x <= surely.high) continue;
          const SrgbGrid::Band& possibly = srgb->possibly[levels[o]];
          if (x < possibly.low || x > possibly.high) return false;
          settled = false;
        }
      }
    }
  }
  if (!settled) return std::nullopt;
  return true;
}

// Whether pixels read in `source` are sRGB already (or no sRGB target can be
// made, which leaves them as stored too). When the exact check decides, the
// sRGB profile it made is left in `srgb` for the caller's transform.
bool is_srgb(cmsHPROFILE source, bool grey, Profile& srgb) {
  if (!grey) {
    if (const std::optional<bool> settled = srgb_by_colorants(source)) return *settled;
  }
  srgb = srgb_profile(grey);
  return !srgb || is_srgb_exactly(source, srgb.get(), grey);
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
  Profile srgb;
  if (is_srgb(source.get(), grey, srgb)) return raster;
  if (!srgb) srgb = srgb_profile(grey);
  if (!srgb) return raster;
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
  Profile srgb;
  return source && cmsGetColorSpace(source.get()) == cmsSigRgbData &&
         !is_srgb(source.get(), false, srgb);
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
