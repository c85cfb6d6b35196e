/*
 * Checks the vertical and horizontal resampling kernels against 64-bit integer references of the
 * same fixed-point arithmetic, on every instruction set this processor runs. random_weights builds
 * Lanczos3-shaped windows of fixed-point weights that sum to 1 << kWeightBits. The vertical test
 * mixes n byte rows into int16 values that keep kRowBits fractional bits. The horizontal test
 * filters up to three such rows into byte planes, clamped to 0..255. Outputs must match exactly,
 * with no tolerance.
 */
#include "platform/codec/resample_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace orveth::codec::kernels {
namespace {

// Every instruction set this processor runs.
std::vector<Isa> isas() {
  // Baseline is always tested; Avx2 is added only when best_isa reports it.
  std::vector<Isa> all{Isa::Baseline};
  if (best_isa() == Isa::Avx2) all.push_back(Isa::Avx2);
  return all;
}

std::int64_t round_shift(std::int64_t sum, int bits) {
  // Adds half of 2^bits before shifting, so halves round upward: sum 5, bits 1 gives 3, and sum
  // -3, bits 1 gives -1. This needs bits of at least 1.
  return (sum + (std::int64_t{1} << (bits - 1))) >> bits;  // floor, as arithmetic shifts do
}

// A Lanczos3 window of n weights at a random phase, in fixed point summing to
// one, padded with zeros: the weights (some negative) the resampler makes.
std::vector<std::int16_t> random_weights(std::mt19937& rng, std::size_t n, std::size_t padded) {
  const double phase = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  // With n of 2 or more, x steps by 6/n, so the n taps spread across the kernel's -3..3 support.
  // With n of 1, half is 1 and the single x is (phase - 0.5) * 3.
  const double half = std::max(n / 2.0, 1.0);
  std::vector<double> raw(n);
  double total = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = (k + phase - n / 2.0) * 3.0 / half;
    const double p = std::numbers::pi * x;
    // x of exactly 0 is handled apart from the rest to avoid dividing zero by zero.
    raw[k] = x == 0.0             ? 1.0
             : std::abs(x) >= 3.0 ? 0.0
                                  : std::sin(p) / p * std::sin(p / 3) / (p / 3);
    total += raw[k];
  }
  std::vector<std::int16_t> w(padded, 0);
  int sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Rounding each scaled weight can leave the total off by a few units. The line after the loop
    // adds that leftover to the largest weight, so the window sums to exactly 1 << kWeightBits.
    sum += w[k] = static_cast<std::int16_t>(std::lround(raw[k] / total * (1 << kWeightBits)));
  }
  *std::max_element(w.begin(), w.end()) += static_cast<std::int16_t>((1 << kWeightBits) - sum);
  return w;
}

TEST(ResampleKernels, VerticalRowIsTheRoundedWeightedSumOfTheRows) {
  std::mt19937 rng(7);
  constexpr std::size_t kWidth = 517;
  for (const std::uint32_t n : {1u, 2u, 5u, 8u, 17u}) {
    std::vector<std::vector<std::uint8_t>> data(n, std::vector<std::uint8_t>(kWidth));
    std::vector<const std::uint8_t*> rows;
    for (auto& row : data) {
      // Extremes as well as noise, so that sums reach past both ends.
      for (auto& v : row) v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 2 * 255) : rng();
      rows.push_back(row.data());
    }
    // Padded length equals n here, so each of the n rows gets exactly one weight.
    const std::vector<std::int16_t> w = random_weights(rng, n, n);
    // Offsets and lengths off every vector width.
    for (const auto& [x0, len] :
         {std::pair<std::size_t, std::size_t>{0, kWidth}, {3, 192}, {100, 31}, {7, 33}}) {
      std::vector<std::int16_t> expected(len);
      for (std::size_t j = 0; j < len; ++j) {
        std::int64_t sum = 0;
        for (std::uint32_t k = 0; k < n; ++k) sum += std::int64_t{w[k]} * rows[k][x0 + j];
        // Byte rows times kWeightBits-fraction weights are shifted down by kWeightBits - kRowBits,
        // keeping kRowBits fractional bits in the int16 result.
        expected[j] = static_cast<std::int16_t>(round_shift(sum, kWeightBits - kRowBits));
      }
      for (const Isa isa : isas()) {
        std::vector<std::int16_t> out(len);
        vertical_row(rows.data(), w.data(), n, x0, len, out.data(), isa);
        EXPECT_EQ(out, expected) << "n " << n << " x0 " << x0 << " len " << len << " isa "
                                 << int(isa);
      }
    }
  }
}

TEST(ResampleKernels, HorizontalRowIsTheRoundedClampedWeightedSumOfEachWindow) {
  std::mt19937 rng(11);
  constexpr std::uint32_t kInWidth = 300;
  for (const std::size_t taps : {8u, 16u, 24u, 32u, 40u, 56u}) {
    for (const std::uint32_t width : {1u, 4u, 37u, 150u}) {
      // Windows of up to `taps` weights anywhere in the row; rows padded with
      // `taps` zeros.
      std::vector<std::uint32_t> first(width);
      std::vector<std::int16_t> weights;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t n = 1 + rng() % taps;
        // first stays at or below kInWidth - n, so the window's n real weights always lie inside
        // the row.
        first[x] = static_cast<std::uint32_t>(rng() % (kInWidth - n + 1));
        const std::vector<std::int16_t> w = random_weights(rng, n, taps);
        weights.insert(weights.end(), w.begin(), w.end());
      }
      const HorizontalFilter f{first.data(), weights.data(), taps};
      // The taps zeros after each row let a window read all taps weights from first[x] without
      // leaving the buffer. Weights past n are zero, so those samples add nothing.
      std::vector<std::vector<std::int16_t>> data(3, std::vector<std::int16_t>(kInWidth + taps, 0));
      // Intermediate values over Lanczos3's whole overshoot, -71 .. 326.
      std::uniform_int_distribution<int> value(-71 << kRowBits, 326 << kRowBits);
      for (auto& row : data) {
        for (std::size_t i = 0; i < kInWidth; ++i) row[i] = static_cast<std::int16_t>(value(rng));
      }
      const std::int16_t* rows[3] = {data[0].data(), data[1].data(), data[2].data()};
      for (std::size_t count = 1; count <= 3; ++count) {
        // Step 1 writes packed planes; step count leaves gaps between written bytes.
        for (const std::size_t step : {std::size_t{1}, count}) {
          std::vector<std::uint8_t> expected(width * step * count, 0);
          for (std::size_t p = 0; p < count; ++p) {
            for (std::uint32_t x = 0; x < width; ++x) {
              std::int64_t sum = 0;
              for (std::size_t k = 0; k < taps; ++k) {
                sum += std::int64_t{weights[x * taps + k]} * rows[p][first[x] + k];
              }
              // Products carry kWeightBits + kRowBits fractional bits, so both are shifted out
              // before clamping to a byte.
              expected[p * width * step + x * step] = static_cast<std::uint8_t>(
                  std::clamp<std::int64_t>(round_shift(sum, kWeightBits + kRowBits), 0, 255));
            }
          }
          for (const Isa isa : isas()) {
            // Zero-filling means any write into the gaps between stepped bytes shows up as a
            // mismatch.
            std::vector<std::uint8_t> out(expected.size(), 0);
            std::uint8_t* planes[3] = {out.data(), out.data() + width * step,
                                       out.data() + 2 * width * step};
            horizontal_row(rows, count, f, width, planes, step, isa);
            EXPECT_EQ(out, expected) << "taps " << taps << " width " << width << " count " << count
                                     << " step " << step << " isa " << int(isa);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orveth::codec::kernels
