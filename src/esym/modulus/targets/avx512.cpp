// The recombination modulo three transform primes into M < 2^31 with AVX-512F,
// sixteen coefficients at a time (modulus/crt_kernels.hpp).
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/crt_kernels.hpp"

#define ESYM_TARGET avx512
#include "esym/isa/begin_avx512.hpp"

namespace esym::modulus::ESYM_TARGET {

namespace {
struct Factor {
  __m512i w, quotient;
};
[[gnu::always_inline]] inline Factor broadcast(ShoupFactor f) {
  return {_mm512_set1_epi32(static_cast<int>(f.w)),
          _mm512_set1_epi32(static_cast<int>(f.quotient))};
}
[[gnu::always_inline]] inline __m512i splat(std::uint32_t x) {
  return _mm512_set1_epi32(static_cast<int>(x));
}

// a * w mod q in [0, 2q) in each lane, for any a < 2^32: a w less q times
// the high half of a floor(w 2^32 / q), both modulo 2^32.
[[gnu::always_inline]] inline __m512i mul_shoup(__m512i a, Factor f, __m512i q) {
  // The high halves of the products of the even lanes, and of the odd ones
  // shifted down; the quotient is the same in every lane.
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(a, f.quotient), 32);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), f.quotient);
  const __m512i estimate = _mm512_mask_blend_epi32(0xAAAA, even, odd);
  return _mm512_sub_epi32(_mm512_mullo_epi32(a, f.w), _mm512_mullo_epi32(estimate, q));
}

// x mod q for x in [0, 2q), q < 2^31: x - q wraps past x when x < q.
[[gnu::always_inline]] inline __m512i reduce_once(__m512i x, __m512i q) {
  return _mm512_min_epu32(x, _mm512_sub_epi32(x, q));
}
}  // namespace

namespace {
template <bool kWrapping>
std::size_t combine3_loop(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                          std::size_t n, std::uint32_t* out, const Crt3Constants& c) {
  const __m512i p0 = splat(kTransformPrimes[0]);
  const __m512i p1 = splat(kTransformPrimes[1]), p2 = splat(kTransformPrimes[2]);
  const __m512i twice_p1 = splat(2 * kTransformPrimes[1]),
                twice_p2 = splat(2 * kTransformPrimes[2]);
  const __m512i m = splat(c.m);
  const Factor inverse01 = broadcast(c.p0_inverse_mod_p1),
               inverse02 = broadcast(c.p0_inverse_mod_p2),
               inverse12 = broadcast(c.p1_inverse_mod_p2), one = broadcast(c.one_mod_m),
               p0_mod_m = broadcast(c.p0_mod_m), p01_mod_m = broadcast(c.p01_mod_m);
  const __m512i mask = splat(c.mask), p0_low = splat(c.p0_low), p01_low = splat(c.p01_low);
  const std::size_t whole = n / 16 * 16;
  for (std::size_t i = 0; i < whole; i += 16) {
    const __m512i t0 = reduce_once(_mm512_loadu_si512(r0 + i), p0);
    const __m512i x1 = _mm512_loadu_si512(r1 + i);
    const __m512i x2 = _mm512_loadu_si512(r2 + i);
    // t_0 and t_1 are below p_0 < 2 p_j: each difference is positive and below 4 p_j.
    const __m512i t1 = reduce_once(
        mul_shoup(_mm512_sub_epi32(_mm512_add_epi32(x1, twice_p1), t0), inverse01, p1), p1);
    const __m512i u2 =
        mul_shoup(_mm512_sub_epi32(_mm512_add_epi32(x2, twice_p2), t0), inverse02, p2);
    const __m512i t2 = reduce_once(
        mul_shoup(_mm512_sub_epi32(_mm512_add_epi32(u2, twice_p2), t1), inverse12, p2), p2);
    __m512i y;
    if constexpr (kWrapping) {
      // Modulo a power of two up to 2^32: the sum wraps, then the mask.
      y = _mm512_and_si512(_mm512_add_epi32(_mm512_add_epi32(t0, _mm512_mullo_epi32(t1, p0_low)),
                                            _mm512_mullo_epi32(t2, p01_low)),
                           mask);
    } else {
      // Each term in [0, M) once reduced; sums of two below 2M < 2^32.
      const __m512i y0 = reduce_once(mul_shoup(t0, one, m), m);
      const __m512i y1 = reduce_once(mul_shoup(t1, p0_mod_m, m), m);
      const __m512i y2 = reduce_once(mul_shoup(t2, p01_mod_m, m), m);
      y = reduce_once(_mm512_add_epi32(reduce_once(_mm512_add_epi32(y0, y1), m), y2), m);
    }
    _mm512_storeu_si512(out + i, y);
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
constinit const Combine3 kAvx512Combine3 = &ESYM_TARGET::combine3;
}  // namespace esym::modulus

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
