// The recombination modulo three transform primes into M < 2^31 with AVX2,
// eight coefficients at a time (modulus/crt_kernels.hpp).
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/crt_kernels.hpp"

#define ESYM_TARGET avx2
#include "esym/isa/begin_avx2.hpp"

namespace esym::modulus::ESYM_TARGET {

namespace {
struct Factor {
  __m256i w, quotient;
};
[[gnu::always_inline]] inline Factor broadcast(ShoupFactor f) {
  return {_mm256_set1_epi32(static_cast<int>(f.w)),
          _mm256_set1_epi32(static_cast<int>(f.quotient))};
}
[[gnu::always_inline]] inline __m256i splat(std::uint32_t x) {
  return _mm256_set1_epi32(static_cast<int>(x));
}

// a * w mod q in [0, 2q) in each lane, for any a < 2^32: a w less q times
// the high half of a floor(w 2^32 / q), both modulo 2^32.
[[gnu::always_inline]] inline __m256i mul_shoup(__m256i a, Factor f, __m256i q) {
  // The high halves of the products of the even lanes, and of the odd ones
  // shifted down; the quotient is the same in every lane.
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, f.quotient), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), f.quotient);
  const __m256i estimate = _mm256_blend_epi32(even, odd, 0xAA);
  return _mm256_sub_epi32(_mm256_mullo_epi32(a, f.w), _mm256_mullo_epi32(estimate, q));
}

// x mod q for x in [0, 2q), q < 2^31: x - q wraps past x when x < q.
[[gnu::always_inline]] inline __m256i reduce_once(__m256i x, __m256i q) {
  return _mm256_min_epu32(x, _mm256_sub_epi32(x, q));
}
}  // namespace

namespace {
template <bool kWrapping>
std::size_t combine3_loop(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                          std::size_t n, std::uint32_t* out, const Crt3Constants& c) {
  const __m256i p0 = splat(kTransformPrimes[0]);
  const __m256i p1 = splat(kTransformPrimes[1]), p2 = splat(kTransformPrimes[2]);
  const __m256i twice_p1 = splat(2 * kTransformPrimes[1]),
                twice_p2 = splat(2 * kTransformPrimes[2]);
  const __m256i m = splat(c.m);
  const Factor inverse01 = broadcast(c.p0_inverse_mod_p1),
               inverse02 = broadcast(c.p0_inverse_mod_p2),
               inverse12 = broadcast(c.p1_inverse_mod_p2), one = broadcast(c.one_mod_m),
               p0_mod_m = broadcast(c.p0_mod_m), p01_mod_m = broadcast(c.p01_mod_m);
  const __m256i mask = splat(c.mask), p0_low = splat(c.p0_low), p01_low = splat(c.p01_low);
  const std::size_t whole = n / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const __m256i t0 =
        reduce_once(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i)), p0);
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + i));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + i));
    // t_0 and t_1 are below p_0 < 2 p_j: each difference is positive and below 4 p_j.
    const __m256i t1 = reduce_once(
        mul_shoup(_mm256_sub_epi32(_mm256_add_epi32(x1, twice_p1), t0), inverse01, p1), p1);
    const __m256i u2 =
        mul_shoup(_mm256_sub_epi32(_mm256_add_epi32(x2, twice_p2), t0), inverse02, p2);
    const __m256i t2 = reduce_once(
        mul_shoup(_mm256_sub_epi32(_mm256_add_epi32(u2, twice_p2), t1), inverse12, p2), p2);
    __m256i y;
    if constexpr (kWrapping) {
      // Modulo a power of two up to 2^32: the sum wraps, then the mask.
      y = _mm256_and_si256(_mm256_add_epi32(_mm256_add_epi32(t0, _mm256_mullo_epi32(t1, p0_low)),
                                            _mm256_mullo_epi32(t2, p01_low)),
                           mask);
    } else {
      // Each term in [0, M) once reduced; sums of two below 2M < 2^32.
      const __m256i y0 = reduce_once(mul_shoup(t0, one, m), m);
      const __m256i y1 = reduce_once(mul_shoup(t1, p0_mod_m, m), m);
      const __m256i y2 = reduce_once(mul_shoup(t2, p01_mod_m, m), m);
      y = reduce_once(_mm256_add_epi32(reduce_once(_mm256_add_epi32(y0, y1), m), y2), m);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
  }
  return whole;
}
}  // namespace

std::size_t combine3(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                     std::size_t n, std::uint32_t* out, const Crt3Constants& c) {
  return c.wrapping ? combine3_loop<true>(r0, r1, r2, n, out, c)
                    : combine3_loop<false>(r0, r1, r2, n, out, c);
}

}  // namespace esym::modulus::ESYM_TARGET

namespace esym::modulus {
constinit const Combine3 kAvx2Combine3 = &ESYM_TARGET::combine3;
}  // namespace esym::modulus

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
