/*
 * Checks MatrixShaperTransform against Little CMS by sending the same grid of RGB or RGBA samples,
 * 8 or 16 bits, through both the direct transform and an unoptimised Little CMS transform to sRGB,
 * then comparing them sample by sample. Source profiles come either from ICC files on disk or are
 * built here from sRGB's tone curve and chosen primaries. A second test checks that from_profiles
 * gives nothing when a profile is not a plain matrix/TRC RGB one: one with an A2B0 table, a grey
 * profile, a Lab profile, or a grey destination.
 */
#include "platform/codec/matrix_shaper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orveth::codec {
namespace {

// Deleter that lets the Profile handle close its Little CMS profile when it goes out of scope.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Gives a null Profile when the bytes are not a profile Little CMS can open; callers check it with
// ASSERT_TRUE.
Profile open_file(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::read_bytes(path);
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// sRGB's tone curve with a set of primaries (D65 white).
Profile rgb_profile(cmsCIExyYTRIPLE primaries) {
  // Parametric curve type 4: Y = (aX + b)^g for X >= d, else Y = cX, with g 2.4, a 1/1.055, b
  // 0.055/1.055, c 1/12.92 and d 0.04045.
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  // One curve serves all three channels and is freed once the profile is built.
  Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

Profile display_p3() {
  // Red, green and blue xyY chromaticities, each with Y 1.
  return rgb_profile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}});
}

// A grid through the RGB cube, 65 codes per channel: every 4th 8-bit code and
// 255, or 16-bit codes spread the same way (odd ones included); alpha runs
// through many values when there are 4 channels.
template <class Sample>
std::vector<std::uint8_t> grid(std::size_t channels) {
  // 8-bit codes are 0, 4, …, 252, then 255. The 16-bit code for step v is v * 257 + v % 7, so v =
  // 4 gives 1032. The max value added after makes 65 codes per channel and 65^3 pixels.
  std::vector<Sample> codes;
  for (unsigned v = 0; v < 256; v += 4)
    codes.push_back(static_cast<Sample>(v * (sizeof(Sample) == 1 ? 1 : 257) +
                                        (sizeof(Sample) == 1 ? 0 : v % 7)));
  codes.push_back(std::numeric_limits<Sample>::max());
  std::vector<Sample> samples;
  for (const Sample r : codes) {
    for (const Sample g : codes) {
      for (const Sample b : codes) {
        samples.insert(samples.end(), {r, g, b});
        // The alpha comes from the running sample count, truncated to the sample width, so
        // neighbouring pixels get very different alphas.
        if (channels == 4) samples.push_back(static_cast<Sample>(samples.size() * 7919));
      }
    }
  }
  // Stored in native byte order, which is what TYPE_RGB_16 and TYPE_RGBA_16 read.
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(Sample));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

template <class Sample>
Sample sample_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  // memcpy reads a possibly unaligned 16-bit sample from the byte buffer without an aliasing cast.
  Sample v;
  std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
  return v;
}

// Over the grid, in RGB and RGBA, the direct transform from each source to
// sRGB stays within `tolerance` levels of Little CMS's exact one, moves most
// samples and keeps alpha.
template <class Sample>
void expect_agreement(int tolerance) {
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
    const auto direct =
        MatrixShaperTransform<Sample>::from_profiles(source.profile.get(), srgb.get());
    ASSERT_TRUE(direct.has_value());
    for (const std::size_t channels : {3u, 4u}) {
      const std::vector<std::uint8_t> before = grid<Sample>(channels);
      const std::size_t samples = before.size() / sizeof(Sample);
      const std::size_t count = samples / channels;
      const cmsUInt32Number type = sizeof(Sample) == 1
                                       ? (channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8)
                                       : (channels == 4 ? TYPE_RGBA_16 : TYPE_RGB_16);
      // NOOPTIMIZE makes Little CMS evaluate its full pipeline instead of an optimised
      // approximation. COPY_ALPHA carries alpha through, so the expected buffer's fourth channel
      // matches the input.
      const std::unique_ptr<void, decltype(&cmsDeleteTransform)> exact(
          cmsCreateTransform(source.profile.get(), type, srgb.get(), type, INTENT_PERCEPTUAL,
                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA),
          &cmsDeleteTransform);
      ASSERT_TRUE(exact);
      std::vector<std::uint8_t> expected(before.size());
      cmsDoTransform(exact.get(), before.data(), expected.data(),
                     static_cast<cmsUInt32Number>(count));
      std::vector<std::uint8_t> got = before;
      // Converts the buffer in place, given its pixel count and the number of channels per pixel.
      direct->convert(got.data(), count, channels);
      int worst = 0;
      std::size_t moved = 0;
      for (std::size_t i = 0; i < samples; ++i) {
        const int was = sample_at<Sample>(before, i), now = sample_at<Sample>(got, i);
        if (channels == 4 && i % 4 == 3) {
          ASSERT_EQ(now, was) << "alpha of pixel " << i / 4;
          continue;
        }
        worst = std::max(worst, std::abs(now - sample_at<Sample>(expected, i)));
        moved += now != was;
      }
      EXPECT_LE(worst, tolerance) << channels << " channels";
      // Guards against a transform that passes most samples through unchanged. Alpha samples count
      // in the total but can never move.
      EXPECT_GT(moved, samples / 4) << "the transform changed too little";
    }
  }
}

TEST(MatrixShaperTransform, AgreesWithLittleCmsExactTransform) {
  {
    SCOPED_TRACE("8-bit");
    expect_agreement<std::uint8_t>(1);
  }
  {
    SCOPED_TRACE("16-bit: within a thirty-second of an 8-bit level");
    expect_agreement<std::uint16_t>(8);
  }
}

TEST(MatrixShaperTransform, IsNothingForProfilesLittleCmsReadsOtherwise) {
  const Profile srgb(cmsCreate_sRGBProfile());
  // A matrix/TRC profile whose perceptual transform comes from its A2B0 table.
  Profile tabled = display_p3();
  // An identity 3-to-3 pipeline written as the A2B0 tag. The profile keeps its matrix and curves,
  // but its perceptual transform now comes from this table.
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
  ASSERT_TRUE(cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocIdentity(nullptr, 3)));
  ASSERT_TRUE(cmsWriteTag(tabled.get(), cmsSigAToB0Tag, table));
  cmsPipelineFree(table);
  const Profile grey = open_file("/usr/share/color/icc/Gray.icc");
  const Profile lab(cmsCreateLab4Profile(nullptr));
  for (void* source : {tabled.get(), grey.get(), lab.get()}) {
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(
        MatrixShaperTransform<std::uint8_t>::from_profiles(source, srgb.get()).has_value());
  }
  // A plain matrix/TRC source is still refused when the destination is grey.
  EXPECT_FALSE(
      MatrixShaperTransform<std::uint16_t>::from_profiles(srgb.get(), grey.get()).has_value());
}

}  // namespace
}  // namespace orveth::codec
