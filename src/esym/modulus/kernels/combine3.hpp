// The recombination modulo three transform primes (modulus/crt_kernels.hpp),
// written once over S, the set's vector type (isa/simd/), and built by each
// file of modulus/targets/ in its region, in the set's namespace.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

#include "esym/modulus/kernels/lanes.hpp"

namespace esym::modulus::ESYM_TARGET {

namespace combine {

using V = S::V;
inline constexpr std::size_t W = S::kWidth;

struct Factor {
  V w, quotient;
};
inline Factor broadcast(ShoupFactor f) { return {S::set1(f.w), S::set1(f.quotient)}; }

// a * w mod q in [0, 2q) in each lane, for any a < 2^32 (lanes::shoup_by).
inline V mul_shoup(V a, Factor f, V q) { return lanes::shoup_by(a, f.w, f.quotient, q); }

using lanes::reduce_once;

// kFirstAsIs: M > p_0, so that t_0 < p_0 is its own residue and takes no
// product.
template <bool kWrapping, bool kFirstAsIs>
std::size_t loop(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                 std::size_t n, std::uint32_t* out, const Crt3Constants& c) {
  const V p0 = S::set1(kTransformPrimes[0]);
  const V p1 = S::set1(kTransformPrimes[1]), p2 = S::set1(kTransformPrimes[2]);
  const V twice_p1 = S::set1(2 * kTransformPrimes[1]), twice_p2 = S::set1(2 * kTransformPrimes[2]);
  const V m = S::set1(c.m);
  const Factor inverse01 = broadcast(c.p0_inverse_mod_p1),
               inverse02 = broadcast(c.p0_inverse_mod_p2),
               inverse12 = broadcast(c.p1_inverse_mod_p2), one = broadcast(c.one_mod_m),
               p0_mod_m = broadcast(c.p0_mod_m), p01_mod_m = broadcast(c.p01_mod_m);
  const V mask = S::set1(c.mask), p0_low = S::set1(c.p0_low), p01_low = S::set1(c.p01_low);
  const auto combine = [&](std::size_t i) {
    const V t0 = reduce_once(S::load(r0 + i), p0);
    const V x1 = S::load(r1 + i), x2 = S::load(r2 + i);
    // t_0 and t_1 are below p_0 < 2 p_j: each difference is positive and below 4 p_j.
    const V t1 = reduce_once(mul_shoup(S::sub(S::add(x1, twice_p1), t0), inverse01, p1), p1);
    const V u2 = mul_shoup(S::sub(S::add(x2, twice_p2), t0), inverse02, p2);
    const V t2 = reduce_once(mul_shoup(S::sub(S::add(u2, twice_p2), t1), inverse12, p2), p2);
    if constexpr (kWrapping) {
      // Modulo a power of two up to 2^32: the sum wraps, then the mask.
      return S::bit_and(S::add(S::add(t0, S::mullo(t1, p0_low)), S::mullo(t2, p01_low)), mask);
    } else {
      // Each term in [0, M) once reduced; sums of two below 2M < 2^32.
      const V y0 = kFirstAsIs ? t0 : reduce_once(mul_shoup(t0, one, m), m);
      const V y1 = reduce_once(mul_shoup(t1, p0_mod_m, m), m);
      const V y2 = reduce_once(mul_shoup(t2, p01_mod_m, m), m);
      return reduce_once(S::add(reduce_once(S::add(y0, y1), m), y2), m);
    }
  };
  // Four vectors a step, whose chains of dependent products overlap; each
  // stored after the step's residues are read, as out may be r0.
  constexpr std::size_t kStep = 4;
  const std::size_t whole = n / W * W;
  std::size_t i = 0;
  for (; i + kStep * W <= whole; i += kStep * W) {
    V y[kStep];
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kStep; ++g) y[g] = combine(i + g * W);
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kStep; ++g) S::store(out + i + g * W, y[g]);
  }
  for (; i < whole; i += W) S::store(out + i, combine(i));
  return whole;
}

}  // namespace combine

inline std::size_t combine3(const std::uint32_t* r0, const std::uint32_t* r1,
                            const std::uint32_t* r2, std::size_t n, std::uint32_t* out,
                            const Crt3Constants& c) {
  if (c.wrapping) return combine::loop<true, false>(r0, r1, r2, n, out, c);
  return c.m > kTransformPrimes[0] ? combine::loop<false, true>(r0, r1, r2, n, out, c)
                                   : combine::loop<false, false>(r0, r1, r2, n, out, c);
}

}  // namespace esym::modulus::ESYM_TARGET
