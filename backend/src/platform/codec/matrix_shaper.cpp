#include "platform/codec/matrix_shaper.h"

#include <lcms2_plugin.h>  // cmsMAT3 with its product and inverse

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace orveth::codec {

namespace {

// Output table steps per unit of linear light: near black, where sRGB's curve
// is steepest (12.92), one step moves an 8-bit output by a fifth of a level,
// a 16-bit one by 13 levels (the rounded entry is within 6.5).
template <class Sample>
constexpr std::size_t kStepCount = sizeof(Sample) == 1 ? 16384 : 65536;

// The output table spans at most this many units of linear light (wide-gamut
// sources reach a little below 0 and above 1).
constexpr double kMaxSpan = 8;

// Codes per channel of the grid checked against Little CMS (0, 1/8, …, 7/8
// and 1 of the range).
constexpr std::size_t kGridSteps = 9;

// How far, as a fraction of the range, a grid sample through the matrix and
// curves may stray from Little CMS's exact transform (two 16-bit levels;
// agreement is within float rounding).
constexpr double kGridTolerance = 2.0 / 65535;

constexpr cmsTagSignature kColorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                              cmsSigBlueColorantTag};
constexpr cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// Four integers in one vector register (SSE on x86-64), like a Share's floats.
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

// Linear light of every code, per channel (red's codes, then green's and
// blue's), through the profile's tone curves; nothing when a curve is missing
// or gives a non-finite value.
template <class Sample>
std::optional<std::vector<float>> linear_codes(cmsHPROFILE profile) {
  constexpr std::size_t kCodes = std::size_t{std::numeric_limits<Sample>::max()} + 1;
  std::vector<float> linear(3 * kCodes);
  for (std::size_t c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, kCurveTags[c]));
    if (curve == nullptr) return std::nullopt;
    for (std::size_t v = 0; v < kCodes; ++v) {
      const float x = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v) / (kCodes - 1));
      if (!std::isfinite(x)) return std::nullopt;
      linear[c * kCodes + v] = x;
    }
  }
  return linear;
}

// The least and the greatest linear value any output channel can reach.
std::pair<double, double> reach(const cmsMAT3& matrix, const std::vector<float>& linear) {
  const std::size_t codes = linear.size() / 3;
  double low = 0, high = 1;
  for (int o = 0; o < 3; ++o) {
    double least = 0, most = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto begin = linear.begin() + static_cast<std::ptrdiff_t>(c * codes);
      const auto [min, max] =
          std::minmax_element(begin, begin + static_cast<std::ptrdiff_t>(codes));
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
// green or blue curve differs from the red one `encode` follows).
template <class Encode>
bool matches_little_cms(cmsHPROFILE source, cmsHPROFILE target, const cmsMAT3& matrix,
                        const std::vector<float>& linear, const Encode& encode) {
  const std::unique_ptr<void, TransformCloser> exact(
      cmsCreateTransform(source, TYPE_RGB_DBL, target, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  if (!exact) return false;
  const std::size_t codes = linear.size() / 3;
  std::vector<std::size_t> grid;
  for (std::size_t r = 0; r < kGridSteps; ++r) {
    for (std::size_t g = 0; g < kGridSteps; ++g) {
      for (std::size_t b = 0; b < kGridSteps; ++b) {
        for (const std::size_t step : {r, g, b}) {
          grid.push_back(std::min(codes - 1, step * codes / (kGridSteps - 1)));
        }
      }
    }
  }
  std::vector<double> in(grid.size()), out(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) in[i] = static_cast<double>(grid[i]) / (codes - 1);
  cmsDoTransform(exact.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(grid.size() / 3));
  for (std::size_t i = 0; i < grid.size(); i += 3) {
    for (int o = 0; o < 3; ++o) {
      double x = 0;
      for (std::size_t c = 0; c < 3; ++c) x += matrix.v[o].n[c] * linear[c * codes + grid[i + c]];
      const double want = std::clamp(out[i + o], 0.0, 1.0);
      if (!(std::fabs(encode(x) - want) <= kGridTolerance)) return false;  // NaN included
    }
  }
  return true;
}

template <class Sample>
Sample load(const std::uint8_t* pixel, std::size_t channel) {
  Sample v;
  std::memcpy(&v, pixel + channel * sizeof v, sizeof v);
  return v;
}

// The output table entries of one pixel's three samples. Every sum is at
// least the offset's 1.5 steps above zero, so truncation rounds.
template <class Sample, class Share>
Int4 output_entries(const Share* shares, const std::uint8_t* pixel) {
  constexpr std::size_t kCodes = std::size_t{std::numeric_limits<Sample>::max()} + 1;
  const auto sum = shares[load<Sample>(pixel, 0)].lanes +
                   shares[kCodes + load<Sample>(pixel, 1)].lanes +
                   shares[2 * kCodes + load<Sample>(pixel, 2)].lanes;
  return __builtin_convertvector(sum, Int4);
}

template <class Sample>
void store(const Sample* output, Int4 entries, std::uint8_t* pixel) {
  for (int c = 0; c < 3; ++c) {
    std::memcpy(pixel + c * sizeof(Sample), &output[static_cast<std::uint32_t>(entries[c])],
                sizeof(Sample));
  }
}

// Four pixels read before any is written: their loads and table look-ups
// overlap.
template <class Sample, std::size_t kChannels, class Share>
void convert_pixels(const Share* shares, const Sample* output, std::uint8_t* p, std::size_t count) {
  constexpr std::size_t kPixelBytes = kChannels * sizeof(Sample);
  constexpr std::size_t kGroup = 4;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup, p += kGroup * kPixelBytes) {
    Int4 entries[kGroup];
    for (std::size_t j = 0; j < kGroup; ++j) {
      entries[j] = output_entries<Sample>(shares, p + j * kPixelBytes);
    }
    for (std::size_t j = 0; j < kGroup; ++j) store(output, entries[j], p + j * kPixelBytes);
  }
  for (; i < count; ++i, p += kPixelBytes) store(output, output_entries<Sample>(shares, p), p);
}

}  // namespace

std::optional<MatrixShaperInput> matrix_shaper_input(cmsHPROFILE profile, cmsUInt32Number intent) {
  constexpr cmsTagSignature kFloatTables[3] = {cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag};
  constexpr cmsTagSignature kTables[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
  if (intent > INTENT_SATURATION || cmsGetColorSpace(profile) != cmsSigRgbData ||
      cmsGetPCS(profile) != cmsSigXYZData || !cmsIsMatrixShaper(profile) ||
      cmsIsTag(profile, kFloatTables[intent]) || cmsIsTag(profile, kTables[intent]) ||
      cmsIsTag(profile, cmsSigAToB0Tag)) {
    return std::nullopt;
  }
  const std::optional<cmsMAT3> to_xyz = colorant_matrix(profile);
  if (!to_xyz) return std::nullopt;
  MatrixShaperInput input{*to_xyz, {}};
  for (std::size_t c = 0; c < 3; ++c) {
    input.curves[c] = static_cast<const cmsToneCurve*>(cmsReadTag(profile, kCurveTags[c]));
    if (input.curves[c] == nullptr) return std::nullopt;
  }
  return input;
}

template <class Sample>
std::optional<MatrixShaperTransform<Sample>> MatrixShaperTransform<Sample>::from_profiles(
    cmsHPROFILE source, cmsHPROFILE target) {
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
  const std::optional<std::vector<float>> linear = linear_codes<Sample>(source);
  const auto* target_curve = static_cast<const cmsToneCurve*>(cmsReadTag(target, kCurveTags[0]));
  if (!linear || target_curve == nullptr) return std::nullopt;
  const OwnedCurve inverse(cmsReverseToneCurve(target_curve));
  if (!inverse) return std::nullopt;
  // Linear light to the target's encoding, 0..1.
  const auto encode = [&](double x) {
    return static_cast<double>(cmsEvalToneCurveFloat(
        inverse.get(), static_cast<cmsFloat32Number>(std::clamp(x, 0.0, 1.0))));
  };
  const auto [low, high] = reach(matrix, *linear);
  if (!(high - low <= kMaxSpan) || !matches_little_cms(source, target, matrix, *linear, encode)) {
    return std::nullopt;
  }

  // Linear value x goes to entry x * steps + offset (+ 0.5, truncated); the
  // margins keep float rounding of the sums inside the table, whose entries
  // below 0 and above 1 repeat its ends.
  constexpr double kTop = std::numeric_limits<Sample>::max();
  constexpr std::size_t kSteps = kStepCount<Sample>;
  MatrixShaperTransform t;
  const double offset = std::ceil(-low * kSteps) + 1;
  const auto first = static_cast<std::size_t>(offset);
  const auto sample = [&](double x) {
    return static_cast<Sample>(std::clamp(kTop * encode(x) + 0.5, 0.0, kTop));
  };
  t.output_.resize(static_cast<std::size_t>(std::ceil((high - low) * kSteps)) + 5);
  std::fill(t.output_.begin(), t.output_.begin() + first, sample(0));
  std::fill(t.output_.begin() + first + kSteps, t.output_.end(), sample(1));
  for (std::size_t i = 0; i <= kSteps; ++i) {
    t.output_[first + i] = sample(static_cast<double>(i) / kSteps);
  }
  const std::size_t codes = linear->size() / 3;
  t.shares_.resize(linear->size());
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t v = 0; v < codes; ++v) {
      auto& share = t.shares_[c * codes + v].lanes;
      const double base = c == 0 ? offset + 0.5 : 0;
      for (int o = 0; o < 3; ++o) {
        share[o] = static_cast<float>(matrix.v[o].n[c] * (*linear)[c * codes + v] * kSteps + base);
      }
      share[3] = 0;
    }
  }
  return t;
}

template <class Sample>
void MatrixShaperTransform<Sample>::convert(std::uint8_t* pixels, std::size_t count,
                                            std::size_t channels) const {
  if (channels == 4) {
    convert_pixels<Sample, 4>(shares_.data(), output_.data(), pixels, count);
  } else {
    convert_pixels<Sample, 3>(shares_.data(), output_.data(), pixels, count);
  }
}

template class MatrixShaperTransform<std::uint8_t>;
template class MatrixShaperTransform<std::uint16_t>;

}  // namespace orveth::codec
