// The inner loops of the fixed-point Lanczos3 passes (resample.cpp): one row
// filtered vertically from source rows, one row filtered horizontally from an
// intermediate row. Built twice, for baseline x86-64 and with AVX2 intrinsics
// for processors that have it (picked at run time); both give the same bytes,
// as all the arithmetic is in integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orveth::codec::kernels {

// Weights are int16 with 14 fractional bits; intermediate rows are int16 with
// 6 fractional bits; the sums are int32. Lanczos3 overshoot keeps intermediate
// values within about -71 .. 326 (the positive weights of one output sum to at
// most ~1.28), so 326 << 6 fits in 16 bits and no sum comes near 2^31.
inline constexpr int kWeightBits = 14;
inline constexpr int kRowBits = 6;

// The instruction sets the kernels are written for.
enum class Isa { Baseline, Avx2 };

// The widest set this processor runs (decided once).
Isa best_isa();

// out[j] = (sum over k < n of w[k] * rows[k][x0 + j]) with kRowBits fractional
// bits, rounded, for j < len.
void vertical_row(const std::uint8_t* const* rows, const std::int16_t* w, std::uint32_t n,
                  std::size_t x0, std::size_t len, std::int16_t* out, Isa isa = best_isa());

// The horizontal filter: output sample x reads `taps` (a multiple of 8)
// weights at weights[x * taps] over the intermediate samples from first[x];
// the weights past the ones that matter are zero, and every intermediate row
// ends in `taps` readable samples past the last one a window starts at.
struct HorizontalFilter {
  const std::uint32_t* first;
  const std::int16_t* weights;
  std::size_t taps;
};

// Output x of intermediate row p (p < count, at most 3 rows sharing the
// filter) rounded and clamped to a byte at out[p][x * out_step], for x < width.
void horizontal_row(const std::int16_t* const* rows, std::size_t count, const HorizontalFilter& f,
                    std::uint32_t width, std::uint8_t* const* out, std::size_t out_step,
                    Isa isa = best_isa());

}  // namespace orveth::codec::kernels
