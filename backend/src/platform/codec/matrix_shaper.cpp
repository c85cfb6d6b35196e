#include "platform/codec/matrix_shaper.h"

#include <lcms2_plugin.h>  // cmsMAT3 with its product and inverse

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace orveth::codec {

namespace {

// Output table steps per unit of linear light: near black, where sRGB's curve
// is steepest (12.92), one step moves the output by a fifth of a level.
constexpr std::size_t kStepCount = 16384;
constexpr double kSteps = kStepCount;

// The output table spans at most this many units of linear light (wide-gamut
// sources reach a little below 0 and above 1).
constexpr double kMaxSpan = 8;

// Codes per channel of the grid checked against Little CMS (0, 32, …, 224, 255).
constexpr int kGridSteps = 9;

// How far, in 8-bit levels before rounding, a grid sample may stray from
// Little CMS's exact transform.
constexpr double kGridTolerance = 0.25;

constexpr cmsTagSignature kColorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                              cmsSigBlueColorantTag};
constexpr cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// Four floats the compiler keeps in one vector register (SSE on x86-64).
using Vec4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

struct CurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using OwnedCurve = std::unique_ptr<cmsToneCurve, CurveFree>;

struct TransformCloser {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

// An RGB profile of colorants and tone curves from which Little CMS builds
// its perceptual transform as source (`as_input`) or as target: no table for
// that intent takes precedence.
bool is_matrix_shaper_rgb(cmsHPROFILE profile, bool as_input) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return false;
  return as_input ? !cmsIsTag(profile, cmsSigAToB0Tag) && !cmsIsTag(profile, cmsSigDToB0Tag)
                  : !cmsIsTag(profile, cmsSigBToA0Tag) && !cmsIsTag(profile, cmsSigBToD0Tag);
}

// The device -> XYZ matrix: the colorants as its columns.
std::optional<cmsMAT3> colorant_matrix(cmsHPROFILE profile) {
  cmsMAT3 m;
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, kColorantTags[c]));
    if (xyz == nullptr) return std::nullopt;
    m.v[0].n[c] = xyz->X;
    m.v[1].n[c] = xyz->Y;
    m.v[2].n[c] = xyz->Z;
  }
  return m;
}

// Linear light of every 8-bit code, per channel, through the profile's tone
// curves; nothing when a curve is missing or gives a non-finite value.
using LinearCodes = std::array<std::array<double, 256>, 3>;

std::optional<LinearCodes> linear_codes(cmsHPROFILE profile) {
  LinearCodes linear;
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, kCurveTags[c]));
    if (curve == nullptr) return std::nullopt;
    for (int v = 0; v < 256; ++v) {
      linear[c][v] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
      if (!std::isfinite(linear[c][v])) return std::nullopt;
    }
  }
  return linear;
}

// The least and the greatest linear value any output channel can reach.
std::pair<double, double> reach(const cmsMAT3& matrix, const LinearCodes& linear) {
  double low = 0, high = 1;
  for (int o = 0; o < 3; ++o) {
    double least = 0, most = 0;
    for (int c = 0; c < 3; ++c) {
      const auto [min, max] = std::minmax_element(linear[c].begin(), linear[c].end());
      const double a = matrix.v[o].n[c] * *min, b = matrix.v[o].n[c] * *max;
      least += std::min(a, b);
      most += std::max(a, b);
    }
    low = std::min(low, least);
    high = std::max(high, most);
  }
  return {low, high};
}

// True when matrix and tone curves, before any table rounding, give Little
// CMS's exact perceptual transform on a grid through the cube: this catches
// what the tags alone do not say (black point compensation, a target whose
// green or blue curve differs from the red one `encode_level` follows).
template <class Encode>
bool matches_little_cms(cmsHPROFILE source, cmsHPROFILE target, const cmsMAT3& matrix,
                        const LinearCodes& linear, const Encode& encode_level) {
  const std::unique_ptr<void, TransformCloser> exact(
      cmsCreateTransform(source, TYPE_RGB_DBL, target, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  if (!exact) return false;
  std::vector<int> codes;
  for (int r = 0; r < kGridSteps; ++r) {
    for (int g = 0; g < kGridSteps; ++g) {
      for (int b = 0; b < kGridSteps; ++b) {
        for (const int step : {r, g, b})
          codes.push_back(std::min(255, step * 256 / (kGridSteps - 1)));
      }
    }
  }
  std::vector<double> in(codes.begin(), codes.end()), out(codes.size());
  for (double& v : in) v /= 255;
  cmsDoTransform(exact.get(), in.data(), out.data(),
                 static_cast<cmsUInt32Number>(codes.size() / 3));
  for (std::size_t i = 0; i < codes.size(); i += 3) {
    for (int o = 0; o < 3; ++o) {
      double x = 0;
      for (int c = 0; c < 3; ++c) x += matrix.v[o].n[c] * linear[c][codes[i + c]];
      const double want = 255 * std::clamp(out[i + o], 0.0, 1.0);
      if (!(std::fabs(encode_level(x) - want) <= kGridTolerance)) return false;  // NaN included
    }
  }
  return true;
}

// The output table entries of one pixel's three samples. Every sum is at
// least the offset's 1.5 steps above zero, so truncation rounds.
template <class Share>
Int4 output_entries(const Share* shares, const std::uint8_t* pixel) {
  const auto lanes = [](const Share& share) {
    Vec4 v;
    std::memcpy(&v, __builtin_assume_aligned(share.lanes, alignof(Share)), sizeof v);
    return v;
  };
  const Vec4 sum = lanes(shares[pixel[0]]) + lanes(shares[std::size_t{256} + pixel[1]]) +
                   lanes(shares[std::size_t{512} + pixel[2]]);
  return __builtin_convertvector(sum, Int4);
}

void store(const std::uint8_t* output, Int4 entries, std::uint8_t* pixel) {
  for (int c = 0; c < 3; ++c) pixel[c] = output[static_cast<std::uint32_t>(entries[c])];
}

// Four pixels read before any is written: their loads and table look-ups
// overlap.
template <std::size_t kPixelBytes, class Share>
void convert_pixels(const Share* shares, const std::uint8_t* output, std::uint8_t* p,
                    std::size_t count) {
  constexpr std::size_t kGroup = 4;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup, p += kGroup * kPixelBytes) {
    Int4 entries[kGroup];
    for (std::size_t j = 0; j < kGroup; ++j)
      entries[j] = output_entries(shares, p + j * kPixelBytes);
    for (std::size_t j = 0; j < kGroup; ++j) store(output, entries[j], p + j * kPixelBytes);
  }
  for (; i < count; ++i, p += kPixelBytes) store(output, output_entries(shares, p), p);
}

}  // namespace

std::optional<MatrixShaperTransform> MatrixShaperTransform::from_profiles(cmsHPROFILE source,
                                                                          cmsHPROFILE target) {
  if (!is_matrix_shaper_rgb(source, true) || !is_matrix_shaper_rgb(target, false)) {
    return std::nullopt;
  }
  const std::optional<cmsMAT3> to_xyz = colorant_matrix(source);
  const std::optional<cmsMAT3> target_to_xyz = colorant_matrix(target);
  cmsMAT3 from_xyz, matrix;
  if (!to_xyz || !target_to_xyz || !_cmsMAT3inverse(&*target_to_xyz, &from_xyz)) {
    return std::nullopt;
  }
  _cmsMAT3per(&matrix, &from_xyz, &*to_xyz);
  const std::optional<LinearCodes> linear = linear_codes(source);
  const auto* target_curve = static_cast<const cmsToneCurve*>(cmsReadTag(target, kCurveTags[0]));
  if (!linear || target_curve == nullptr) return std::nullopt;
  const OwnedCurve encode(cmsReverseToneCurve(target_curve));
  if (!encode) return std::nullopt;
  const auto encode_level = [&](double x) {
    return 255 * cmsEvalToneCurveFloat(encode.get(),
                                       static_cast<cmsFloat32Number>(std::clamp(x, 0.0, 1.0)));
  };
  const auto [low, high] = reach(matrix, *linear);
  if (!(high - low <= kMaxSpan) ||
      !matches_little_cms(source, target, matrix, *linear, encode_level)) {
    return std::nullopt;
  }

  // Linear value x goes to entry x * kSteps + offset (+ 0.5, truncated); the
  // margins keep float rounding of the sums inside the table, whose entries
  // below 0 and above 1 repeat its ends.
  MatrixShaperTransform t;
  const double offset = std::ceil(-low * kSteps) + 1;
  const auto first = static_cast<std::size_t>(offset);
  const auto level_byte = [](double level) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
  };
  t.output_.resize(static_cast<std::size_t>(std::ceil((high - low) * kSteps)) + 5);
  std::fill(t.output_.begin(), t.output_.begin() + first, level_byte(encode_level(0)));
  std::fill(t.output_.begin() + first + kStepCount, t.output_.end(), level_byte(encode_level(1)));
  for (std::size_t i = 0; i <= kStepCount; ++i) {
    t.output_[first + i] = level_byte(encode_level(i / kSteps));
  }
  t.shares_.resize(3 * 256);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      float* share = t.shares_[c * 256 + v].lanes;
      for (int o = 0; o < 3; ++o) {
        const double base = c == 0 ? offset + 0.5 : 0;
        share[o] = static_cast<float>(matrix.v[o].n[c] * (*linear)[c][v] * kSteps + base);
      }
      share[3] = 0;
    }
  }
  return t;
}

void MatrixShaperTransform::convert(std::uint8_t* pixels, std::size_t count,
                                    std::size_t pixel_bytes) const {
  if (pixel_bytes == 4) {
    convert_pixels<4>(shares_.data(), output_.data(), pixels, count);
  } else {
    convert_pixels<3>(shares_.data(), output_.data(), pixels, count);
  }
}

}  // namespace orveth::codec
