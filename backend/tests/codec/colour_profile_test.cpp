#include "platform/codec/colour_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orveth::codec {
namespace {

using test::read_bytes;

// Debian's icc-profiles-free: a grey profile with a linear tone curve, and
// Adobe RGB's primaries with its gamma of 563/256.
const std::string kGreyLinear = "/usr/share/color/icc/Gray.icc";
const std::string kAdobeRgb = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

double srgb_encode(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

template <class T>
T sample(const Raster& raster, std::size_t index) {
  T v;
  std::memcpy(&v, raster.pixels.data() + index * sizeof(T), sizeof v);
  return v;
}

template <class T>
void put(Raster& raster, std::size_t index, T v) {
  std::memcpy(raster.pixels.data() + index * sizeof(T), &v, sizeof v);
}

// A neutral ramp over the full range (alpha descending where there is one),
// transformed, must follow `expected` (nominal 0..1 in, 0..1 out) on its colour
// samples within `tolerance` of full scale, and keep its alpha.
struct Case {
  PixelLayout layout;
  std::string profile;
  std::function<double(double)> expected;
  double tolerance;
};

TEST(ToSrgb, NeutralRampsFollowTheProfileAtTheirOwnPrecision) {
  const auto linear_to_srgb = [](double v) { return srgb_encode(v); };
  const auto adobe_to_srgb = [](double v) { return srgb_encode(std::pow(v, 563.0 / 256)); };
  // 16-bit results within 1/16 of an 8-bit level: more than 8 bits survive.
  for (const Case& c : {Case{PixelLayout::L16, kGreyLinear, linear_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::La16, kGreyLinear, linear_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgb16, kAdobeRgb, adobe_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgba16, kAdobeRgb, adobe_to_srgb, 1.0 / 4096},
                        Case{PixelLayout::Rgb32F, kAdobeRgb, adobe_to_srgb, 1e-4},
                        Case{PixelLayout::L8, kGreyLinear, linear_to_srgb, 0.5 / 255},
                        Case{PixelLayout::Rgb8, kAdobeRgb, adobe_to_srgb, 1.0 / 255}}) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    const std::size_t channels = channel_count(c.layout);
    const std::size_t depth = bytes_per_sample(c.layout);
    const double full = depth == 1 ? 255 : depth == 2 ? 65535 : 1;
    const std::uint32_t width = depth == 1 ? 256 : 4096;
    Raster raster{width, 1, c.layout, {}};
    raster.pixels.resize(raster.stride());
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const bool alpha = has_alpha(c.layout) && ch == channels - 1;
        const double v = static_cast<double>(alpha ? width - 1 - x : x) / (width - 1);
        const std::size_t i = x * channels + ch;
        if (depth == 1) raster.pixels[i] = static_cast<std::uint8_t>(std::lround(v * full));
        if (depth == 2)
          put<std::uint16_t>(raster, i, static_cast<std::uint16_t>(std::lround(v * full)));
        if (depth == 4) put<float>(raster, i, static_cast<float>(v));
      }
    }
    const Raster before = raster;
    const Raster after = to_srgb(std::move(raster), read_bytes(c.profile));
    ASSERT_EQ(after.layout, c.layout);
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::size_t{width} * channels; ++i) {
      const auto read = [&](const Raster& r) {
        if (depth == 1) return r.pixels[i] / full;
        if (depth == 2) return sample<std::uint16_t>(r, i) / full;
        return static_cast<double>(sample<float>(r, i));
      };
      if (has_alpha(c.layout) && i % channels == channels - 1) {
        ASSERT_EQ(read(after), read(before)) << "alpha at " << i / channels;
        continue;
      }
      worst = std::max(worst, std::fabs(read(after) - c.expected(read(before))));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(ToSrgb, LeavesPixelsAloneWhenTheProfileDoesNotServe) {
  const std::vector<std::uint8_t> adobe = read_bytes(kAdobeRgb);
  std::vector<std::uint8_t> wiped = adobe;
  std::fill(wiped.begin() + 128, wiped.end(), 0);
  const std::vector<std::uint8_t> garbage(600, 0x5a);
  Raster rgb{16, 2, PixelLayout::Rgb8, {}};
  rgb.pixels.resize(rgb.stride() * 2);
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i)
    rgb.pixels[i] = static_cast<std::uint8_t>(i * 5);
  Raster grey{16, 2, PixelLayout::L8,
              PixelBuffer(rgb.pixels.begin(), rgb.pixels.begin() + 32)};
  struct Unused {
    const Raster& raster;
    std::vector<std::uint8_t> profile;
  };
  for (const Unused& c :
       {Unused{rgb, {}}, Unused{rgb, wiped}, Unused{rgb, garbage},
        Unused{rgb, {adobe.begin(), adobe.begin() + 200}}, Unused{rgb, read_bytes(kGreyLinear)},
        Unused{grey, adobe}, Unused{rgb, read_bytes("/usr/share/color/icc/sRGB.icc")}}) {
    const Raster after = to_srgb(c.raster, c.profile);
    EXPECT_EQ(after.layout, c.raster.layout);
    EXPECT_EQ(after.pixels, c.raster.pixels) << c.profile.size();
  }
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

std::vector<std::uint8_t> profile_bytes(const Profile& profile, double version) {
  cmsSetProfileVersion(profile.get(), version);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile.get(), nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile.get(), bytes.data(), &size);
  return bytes;
}

// sRGB's tone curve with its exponent set to `exponent` (2.4 in sRGB).
cmsToneCurve* srgb_like_curve(double exponent) {
  const cmsFloat64Number params[5] = {exponent, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// A matrix/TRC profile: the primaries, a D65 white and one curve for all three.
Profile matrix_profile(cmsCIExyYTRIPLE primaries, double exponent) {
  cmsToneCurve* curve = srgb_like_curve(exponent);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyY d65{0.3127, 0.3290, 1};
  Profile profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE kP3Primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};

// A display profile whose A2B0 table maps RGB to XYZ as the `table_from`
// profile does, while its colorants and tone curves are `tags_from`'s: Little
// CMS reads the table.
std::vector<std::uint8_t> table_profile(const Profile& table_from, const Profile& tags_from) {
  Profile xyz(cmsCreateXYZProfile());
  cmsHTRANSFORM to_xyz = cmsCreateTransform(table_from.get(), TYPE_RGB_16, xyz.get(), TYPE_XYZ_16,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) {
        cmsDoTransform(transform, in, out, 1);
        return 1;
      },
      to_xyz, 0);
  // Identity curves around the grid: the A, CLUT, B form of a v4 table.
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(table, cmsAT_END, grid);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  cmsSetDeviceClass(profile.get(), cmsSigDisplayClass);
  cmsSetColorSpace(profile.get(), cmsSigRgbData);
  cmsSetPCS(profile.get(), cmsSigXYZData);
  cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsWriteTag(profile.get(), cmsSigAToB0Tag, table);
  for (const cmsTagSignature tag :
       {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag, cmsSigRedTRCTag,
        cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    cmsWriteTag(profile.get(), tag, cmsReadTag(tags_from.get(), tag));
  }
  std::vector<std::uint8_t> bytes = profile_bytes(profile, 4.3);
  cmsPipelineFree(table);
  cmsDeleteTransform(to_xyz);
  return bytes;
}

// The largest move, as a fraction of the range, of a sample of the 17-step
// grid through the RGB cube under Little CMS's float colorimetric transform to
// its sRGB, clipped to the range: the measure by which a profile counts as
// sRGB (at most two 8-bit levels). Infinite when no transform can be made.
float largest_move_to_srgb(const std::vector<std::uint8_t>& bytes) {
  const Profile source(
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  const Profile srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM transform = source
                                ? cmsCreateTransform(source.get(), TYPE_RGB_FLT, srgb.get(),
                                                     TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0)
                                : nullptr;
  if (transform == nullptr) return INFINITY;
  float largest = 0;
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        const float in[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
        float out[3];
        cmsDoTransform(transform, in, out, 1);
        for (int c = 0; c < 3; ++c) {
          const float moved = std::fabs(std::clamp(out[c], 0.0f, 1.0f) - in[c]);
          largest = std::isnan(moved) ? INFINITY : std::max(largest, moved);
        }
      }
    }
  }
  cmsDeleteTransform(transform);
  return largest;
}

TEST(ChangesColours, TellsSrgbUnderOtherNamesFromOtherColourSpaces) {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile p3 = matrix_profile(kP3Primaries, 2.4);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> profile;
    bool changes;
  };
  for (const Case& c : {
           Case{"Debian's sRGB", read_bytes("/usr/share/color/icc/sRGB.icc"), false},
           Case{"Little CMS's sRGB, v4", profile_bytes(srgb, 4.3), false},
           Case{"Little CMS's sRGB, v2", profile_bytes(srgb, 2.1), false},
           Case{"sRGB made from its primaries",
                profile_bytes(matrix_profile(kSrgbPrimaries, 2.4), 2.1), false},
           Case{"Adobe RGB", read_bytes(kAdobeRgb), true},
           Case{"Display P3", profile_bytes(p3, 4.3), true},
           Case{"sRGB with a gamma of 2.5", profile_bytes(matrix_profile(kSrgbPrimaries, 2.5), 4.3),
                true},
           Case{"L* tone curve", read_bytes("/usr/share/color/icc/LStar-RGB.icc"), true},
           Case{"grey", read_bytes(kGreyLinear), false},
           Case{"Display P3 table, sRGB tags", table_profile(p3, srgb), true},
           Case{"sRGB table, Display P3 tags", table_profile(srgb, p3), false},
       }) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.profile.empty());
    EXPECT_EQ(changes_colours(c.profile), c.changes);
  }
}

// Profiles whose largest move runs from 1.4 to 4 levels in small steps, so
// that some lie well within the two levels, some beyond, and some close
// enough to them that only the full transform can tell: every one is decided
// as the full grid check through Little CMS decides it.
TEST(ChangesColours, DecidesAsTheFullGridCheckAroundItsLimit) {
  int within = 0, close = 0, beyond = 0;
  for (int step = 0; step <= 40; ++step) {
    const double exponent = 2.4 + step * 0.0025;
    for (const double version : {2.1, 4.3}) {
      const std::vector<std::uint8_t> profile =
          profile_bytes(matrix_profile(kSrgbPrimaries, exponent), version);
      const float moved = largest_move_to_srgb(profile);
      const double levels = moved * 255.0;
      SCOPED_TRACE(testing::Message()
                   << "exponent " << exponent << ", v" << version << ", " << levels << " levels");
      EXPECT_EQ(changes_colours(profile), !(moved <= 2.0f / 255));
      within += levels < 1.7;
      close += levels > 1.8 && levels < 2.2;
      beyond += levels > 2.3;
    }
  }
  EXPECT_GT(within, 0);
  EXPECT_GT(close, 0);
  EXPECT_GT(beyond, 0);
}

}  // namespace
}  // namespace orveth::codec
