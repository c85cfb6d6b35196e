#include "platform/codec/matrix_shaper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orveth::codec {
namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile open_file(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::read_bytes(path);
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// sRGB's tone curve with a set of primaries (D65 white).
Profile rgb_profile(cmsCIExyYTRIPLE primaries) {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

Profile display_p3() {
  return rgb_profile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}});
}

// Every 8-bit RGB sample of a grid of step 4 (and 255) through the cube, with
// an alpha that runs through all values when `pixel_bytes` is 4.
std::vector<std::uint8_t> grid(std::size_t pixel_bytes) {
  std::vector<int> codes;
  for (int v = 0; v < 256; v += 4) codes.push_back(v);
  codes.push_back(255);
  std::vector<std::uint8_t> pixels;
  for (const int r : codes) {
    for (const int g : codes) {
      for (const int b : codes) {
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b)});
        if (pixel_bytes == 4) pixels.push_back(static_cast<std::uint8_t>(pixels.size() * 7));
      }
    }
  }
  return pixels;
}

TEST(MatrixShaperTransform, AgreesWithLittleCmsExactTransformWithinALevel) {
  const Profile srgb(cmsCreate_sRGBProfile());
  struct Source {
    std::string name;
    Profile profile;
  };
  Source sources[] = {
      {"Adobe RGB compatible", open_file("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")},
      {"Display P3", display_p3()},
      {"L* RGB", open_file("/usr/share/color/icc/LStar-RGB.icc")}};
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    ASSERT_TRUE(source.profile);
    const auto direct = MatrixShaperTransform::from_profiles(source.profile.get(), srgb.get());
    ASSERT_TRUE(direct.has_value());
    for (const std::size_t pixel_bytes : {3u, 4u}) {
      const std::vector<std::uint8_t> before = grid(pixel_bytes);
      const std::size_t count = before.size() / pixel_bytes;
      const cmsUInt32Number type = pixel_bytes == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
      const std::unique_ptr<void, decltype(&cmsDeleteTransform)> exact(
          cmsCreateTransform(source.profile.get(), type, srgb.get(), type, INTENT_PERCEPTUAL,
                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA),
          &cmsDeleteTransform);
      ASSERT_TRUE(exact);
      std::vector<std::uint8_t> expected(before.size());
      cmsDoTransform(exact.get(), before.data(), expected.data(),
                     static_cast<cmsUInt32Number>(count));
      std::vector<std::uint8_t> got = before;
      direct->convert(got.data(), count, pixel_bytes);
      int worst = 0;
      std::size_t moved = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (pixel_bytes == 4 && i % 4 == 3) {
          ASSERT_EQ(got[i], before[i]) << "alpha of pixel " << i / 4;
          continue;
        }
        worst = std::max(worst, std::abs(got[i] - expected[i]));
        moved += got[i] != before[i];
      }
      EXPECT_LE(worst, 1) << pixel_bytes;
      EXPECT_GT(moved, got.size() / 4) << "the transform changed almost nothing";
    }
  }
}

TEST(MatrixShaperTransform, IsNothingForProfilesLittleCmsReadsOtherwise) {
  const Profile srgb(cmsCreate_sRGBProfile());
  // A matrix/TRC profile whose perceptual transform comes from its A2B0 table.
  Profile tabled = display_p3();
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
  ASSERT_TRUE(cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocIdentity(nullptr, 3)));
  ASSERT_TRUE(cmsWriteTag(tabled.get(), cmsSigAToB0Tag, table));
  cmsPipelineFree(table);
  const Profile grey = open_file("/usr/share/color/icc/Gray.icc");
  const Profile lab(cmsCreateLab4Profile(nullptr));
  for (void* source : {tabled.get(), grey.get(), lab.get()}) {
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(MatrixShaperTransform::from_profiles(source, srgb.get()).has_value());
  }
  EXPECT_FALSE(MatrixShaperTransform::from_profiles(srgb.get(), grey.get()).has_value());
}

}  // namespace
}  // namespace orveth::codec
