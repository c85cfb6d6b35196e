#include "platform/codec/resample_kernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#define ORVETH_KERNELS_AVX2 1
#include <immintrin.h>
#else
#define ORVETH_KERNELS_AVX2 0
#endif

namespace orveth::codec::kernels {

namespace {

constexpr int kVerticalShift = kWeightBits - kRowBits;
constexpr int kHorizontalShift = kWeightBits + kRowBits;

// --- Baseline ---------------------------------------------------------------

// Samples summed per step; the sums of one step stay in L1.
constexpr std::size_t kStep = 192;

void vertical_baseline(const std::uint8_t* const* rows, const std::int16_t* w, std::uint32_t n,
                       std::size_t x0, std::size_t len, std::int16_t* out) {
  constexpr std::int32_t kHalf = 1 << (kVerticalShift - 1);
  for (std::size_t s0 = 0; s0 < len; s0 += kStep) {
    const std::size_t step = std::min(kStep, len - s0);
    const std::size_t at = x0 + s0;
    std::int32_t acc[kStep] = {};
    // Taps in pairs: two rows per pass over the sums.
    std::uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
      const std::uint8_t* a = rows[k] + at;
      const std::uint8_t* b = rows[k + 1] + at;
      const std::int16_t wa = w[k], wb = w[k + 1];
      for (std::size_t j = 0; j < step; ++j) {
        acc[j] += std::int32_t{wa} * std::int16_t{a[j]} + std::int32_t{wb} * std::int16_t{b[j]};
      }
    }
    if (k < n) {
      const std::uint8_t* a = rows[k] + at;
      const std::int16_t wa = w[k];
      for (std::size_t j = 0; j < step; ++j) acc[j] += std::int32_t{wa} * std::int16_t{a[j]};
    }
    for (std::size_t j = 0; j < step; ++j) {
      out[s0 + j] = static_cast<std::int16_t>((acc[j] + kHalf) >> kVerticalShift);
    }
  }
}

std::uint8_t to_byte(std::int32_t sum) {
  return static_cast<std::uint8_t>(
      std::clamp((sum + (1 << (kHorizontalShift - 1))) >> kHorizontalShift, 0, 255));
}

// Outputs [x_begin, width) over the full padded window: a fixed trip count
// with no remainder, the weights past an output's count being zero.
void horizontal_baseline(const std::int16_t* const* rows, std::size_t count,
                         const HorizontalFilter& f, std::uint32_t x_begin, std::uint32_t width,
                         std::uint8_t* const* out, std::size_t out_step) {
  for (std::uint32_t x = x_begin; x < width; ++x) {
    const std::int16_t* w = f.weights + x * f.taps;
    for (std::size_t p = 0; p < count; ++p) {
      const std::int16_t* r = rows[p] + f.first[x];
      std::int32_t sum = 0;
      for (std::size_t k = 0; k < f.taps; ++k) sum += std::int32_t{w[k]} * r[k];
      out[p][x * out_step] = to_byte(sum);
    }
  }
}

// --- AVX2 -------------------------------------------------------------------

#if ORVETH_KERNELS_AVX2

#define ORVETH_AVX2 __attribute__((target("avx2")))

// The weight pair (w[2m], w[2m + 1]) as madd takes it, for every lane; for an
// odd last tap (w[2m], 0), its row paired with itself.
ORVETH_AVX2 inline __m256i weight_pair(const std::int16_t* w, std::uint32_t m, std::uint32_t n) {
  if (2 * m + 1 < n) {
    // Two neighbouring int16 weights read as one int32 are the pair.
    std::int32_t pair;
    std::memcpy(&pair, w + 2 * m, sizeof pair);
    return _mm256_set1_epi32(pair);
  }
  return _mm256_set1_epi32(static_cast<std::uint16_t>(w[2 * m]));
}

// 32 samples at a time, the sums of all taps held in registers.
ORVETH_AVX2 void vertical_avx2(const std::uint8_t* const* rows, const std::int16_t* w,
                               std::uint32_t n, std::size_t x0, std::size_t len,
                               std::int16_t* out) {
  const __m256i half = _mm256_set1_epi32(1 << (kVerticalShift - 1));
  const __m256i zero = _mm256_setzero_si256();
  std::size_t j = 0;
  for (; j + 32 <= len; j += 32) {
    __m256i acc0 = half, acc1 = half, acc2 = half, acc3 = half;
    for (std::uint32_t m = 0; 2 * m < n; ++m) {
      const std::uint8_t* a = rows[2 * m] + x0 + j;
      const std::uint8_t* b = 2 * m + 1 < n ? rows[2 * m + 1] + x0 + j : a;
      const __m256i weights = weight_pair(w, m, n);
      // The rows are read 32 bytes at a time, a dozen or more rows apart: the
      // lines a few steps ahead are asked for now (measured: a quarter less
      // time in this loop, which otherwise waits on its loads).
      _mm_prefetch(reinterpret_cast<const char*>(a) + 256, _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(b) + 256, _MM_HINT_T0);
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
      // Per 128-bit lane: samples 0-7 (lo) and 8-15 (hi) of the lane, a and b
      // alternating, then widened to 16 bits four samples at a time.
      const __m256i lo = _mm256_unpacklo_epi8(va, vb);
      const __m256i hi = _mm256_unpackhi_epi8(va, vb);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weights));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weights));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weights));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weights));
    }
    // acc0..acc3 hold samples 0-3, 4-7, 8-11, 12-15 of each lane; packing
    // pairs gives 0-7 and 8-15 of each lane, and the lanes are put in order.
    const __m256i first = _mm256_packs_epi32(_mm256_srai_epi32(acc0, kVerticalShift),
                                             _mm256_srai_epi32(acc1, kVerticalShift));
    const __m256i second = _mm256_packs_epi32(_mm256_srai_epi32(acc2, kVerticalShift),
                                              _mm256_srai_epi32(acc3, kVerticalShift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + 16),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  // The upper halves cleared before baseline code runs: GCC does not do it
  // before a tail call, and SSE code after dirty AVX registers runs slowly
  // (measured: the sine calls that make the filters ran several times slower).
  _mm256_zeroupper();
  if (j < len) vertical_baseline(rows, w, n, x0 + j, len - j, out + j);
}

// The products of one output's window of Taps weights (Taps a multiple of 8;
// 0: `taps` of them), summed per 32-bit lane.
template <std::size_t Taps>
ORVETH_AVX2 inline __m256i window_products(const std::int16_t* w, const std::int16_t* r,
                                           std::size_t taps) {
  if constexpr (Taps != 0) taps = Taps;
  __m256i sum = _mm256_setzero_si256();
  std::size_t k = 0;
#pragma GCC unroll 8
  for (; k + 16 <= taps; k += 16) {
    sum = _mm256_add_epi32(
        sum, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + k))));
  }
  if (k < taps) {  // the last 8
    sum = _mm256_add_epi32(sum, _mm256_zextsi128_si256(_mm_madd_epi16(
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k)))));
  }
  return sum;
}

// Window sums of outputs, four in `a` and four in `b`, as bytes 0-3 and 4-7:
// rounded, shifted and clamped to 0..255 as to_byte does (the saturating
// packs clamp).
ORVETH_AVX2 inline __m128i to_bytes(__m128i a, __m128i b) {
  const __m128i half = _mm_set1_epi32(1 << (kHorizontalShift - 1));
  const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), kHorizontalShift),
                                        _mm_srai_epi32(_mm_add_epi32(b, half), kHorizontalShift));
  return _mm_packus_epi16(words, words);
}

// The first N (4 or 8) of `bytes` as outputs x .. x + N - 1 of one row.
template <std::size_t N>
ORVETH_AVX2 inline void store_outputs(__m128i bytes, std::uint8_t* out, std::uint32_t x,
                                      std::size_t out_step) {
  static_assert(N == 4 || N == 8);
  std::conditional_t<N == 4, std::uint32_t, std::uint64_t> word;
  if constexpr (N == 4) {
    word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
  } else {
    word = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
  }
  if (out_step == 1) {
    std::memcpy(out + x, &word, N);  // little-endian: the low N bytes
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      out[(x + i) * out_step] = static_cast<std::uint8_t>(word >> (8 * i));
    }
  }
}

// Four outputs at a time for each of Count rows, the weights loaded once for
// all of them; the four window sums are folded together with horizontal adds.
// Taps as for window_products.
template <std::size_t Count, std::size_t Taps>
ORVETH_AVX2 void horizontal_avx2(const std::int16_t* const* rows, const HorizontalFilter& f,
                                 std::uint32_t width, std::uint8_t* const* out,
                                 std::size_t out_step) {
  const std::size_t taps = Taps != 0 ? Taps : f.taps;
  const std::int16_t* row[Count];
  for (std::size_t p = 0; p < Count; ++p) row[p] = rows[p];
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const std::int16_t* w = f.weights + x * taps;
    const std::uint32_t* first = f.first + x;
#pragma GCC unroll 4
    for (std::size_t p = 0; p < Count; ++p) {
      const __m256i s0 = window_products<Taps>(w, row[p] + first[0], taps);
      const __m256i s1 = window_products<Taps>(w + taps, row[p] + first[1], taps);
      const __m256i s2 = window_products<Taps>(w + 2 * taps, row[p] + first[2], taps);
      const __m256i s3 = window_products<Taps>(w + 3 * taps, row[p] + first[3], taps);
      // Per lane: the lane's sums of outputs 0, 1, 2, 3; then both lanes added.
      const __m256i lanes = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
      const __m128i sums =
          _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
      store_outputs<4>(to_bytes(sums, sums), out[p], x, out_step);
    }
  }
  _mm256_zeroupper();  // as in vertical_avx2
  horizontal_baseline(rows, Count, f, x, width, out, out_step);
}

// Windows of 8 weights: two outputs per vector, eight at a time for each of
// Count rows; the weights of the eight lie side by side and are loaded once.
template <std::size_t Count>
ORVETH_AVX2 void horizontal8_avx2(const std::int16_t* const* rows, const HorizontalFilter& f,
                                  std::uint32_t width, std::uint8_t* const* out,
                                  std::size_t out_step) {
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const std::int16_t* w = f.weights + x * 8;
    const std::uint32_t* first = f.first + x;
    __m256i weights[4];
    for (std::size_t i = 0; i < 4; ++i) {
      weights[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * i));
    }
#pragma GCC unroll 3
    for (std::size_t p = 0; p < Count; ++p) {
      // products[i]: outputs 2i (low lane) and 2i + 1 (high lane).
      __m256i products[4];
      for (std::size_t i = 0; i < 4; ++i) {
        const __m256i samples =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(rows[p] + first[2 * i + 1]),
                                reinterpret_cast<const __m128i*>(rows[p] + first[2 * i]));
        products[i] = _mm256_madd_epi16(weights[i], samples);
      }
      // Low lane: the sums of outputs 0, 2, 4, 6; high lane: 1, 3, 5, 7.
      const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(products[0], products[1]),
                                             _mm256_hadd_epi32(products[2], products[3]));
      const __m128i even = _mm256_castsi256_si128(sums);
      const __m128i odd = _mm256_extracti128_si256(sums, 1);
      store_outputs<8>(to_bytes(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd)),
                       out[p], x, out_step);
    }
  }
  _mm256_zeroupper();  // as in vertical_avx2
  horizontal_baseline(rows, Count, f, x, width, out, out_step);
}

// The common window lengths get loops of fixed length.
template <std::size_t Count>
ORVETH_AVX2 void horizontal_avx2_taps(const std::int16_t* const* rows, const HorizontalFilter& f,
                                      std::uint32_t width, std::uint8_t* const* out,
                                      std::size_t out_step) {
  switch (f.taps) {
    case 8:
      return horizontal8_avx2<Count>(rows, f, width, out, out_step);
    case 16:
      return horizontal_avx2<Count, 16>(rows, f, width, out, out_step);
    case 24:
      return horizontal_avx2<Count, 24>(rows, f, width, out, out_step);
    case 32:
      return horizontal_avx2<Count, 32>(rows, f, width, out, out_step);
    default:
      return horizontal_avx2<Count, 0>(rows, f, width, out, out_step);
  }
}

#undef ORVETH_AVX2

#endif

}  // namespace

Isa best_isa() {
#if ORVETH_KERNELS_AVX2
  static const Isa isa = __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Baseline;
  return isa;
#else
  return Isa::Baseline;
#endif
}

void vertical_row(const std::uint8_t* const* rows, const std::int16_t* w, std::uint32_t n,
                  std::size_t x0, std::size_t len, std::int16_t* out, Isa isa) {
#if ORVETH_KERNELS_AVX2
  if (isa == Isa::Avx2) return vertical_avx2(rows, w, n, x0, len, out);
#endif
  static_cast<void>(isa);
  vertical_baseline(rows, w, n, x0, len, out);
}

void horizontal_row(const std::int16_t* const* rows, std::size_t count, const HorizontalFilter& f,
                    std::uint32_t width, std::uint8_t* const* out, std::size_t out_step, Isa isa) {
#if ORVETH_KERNELS_AVX2
  if (isa == Isa::Avx2) {
    switch (count) {
      case 1:
        return horizontal_avx2_taps<1>(rows, f, width, out, out_step);
      case 2:
        return horizontal_avx2_taps<2>(rows, f, width, out, out_step);
      case 3:
        return horizontal_avx2_taps<3>(rows, f, width, out, out_step);
      default:
        break;
    }
  }
#endif
  static_cast<void>(isa);
  horizontal_baseline(rows, count, f, 0, width, out, out_step);
}

}  // namespace orveth::codec::kernels
