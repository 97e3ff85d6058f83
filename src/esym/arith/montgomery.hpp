// Montgomery arithmetic modulo MOD with R = 2^32, for the transform kernels.
//
// Values are kept as uint32_t and reduced lazily: because 4 * MOD < 2^32, a
// kernel may let a value grow to [0, 4 * MOD) and subtract later. Each function
// states the range it accepts and the range it returns.
#pragma once

#include <cstdint>

#include "esym/arith/mod.hpp"

namespace esym::montgomery {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 P = MOD;
inline constexpr u32 P2 = 2 * P;
static_assert(4ULL * P < (1ULL << 32), "lazy ranges up to 4 * MOD must fit in 32 bits");

// -MOD^{-1} mod 2^32, by Newton iteration (each step doubles the correct bits).
inline constexpr u32 kNegInverse = [] {
  u32 inv = P;  // correct to 3 bits, since P is odd
  for (int i = 0; i < 5; ++i) inv *= 2 - P * inv;
  return static_cast<u32>(0 - inv);
}();
static_assert(static_cast<u32>(P * kNegInverse) == 0xFFFFFFFFu, "kNegInverse is -1/MOD mod 2^32");

// R^2 mod MOD, for converting into Montgomery form.
inline constexpr u32 kR2 = static_cast<u32>(((u64{1} << 32) % P) * ((u64{1} << 32) % P) % P);

// t * 2^-32 mod MOD. Requires t < MOD * 2^32; returns [0, 2 * MOD).
constexpr u32 reduce(u64 t) {
  u32 m = static_cast<u32>(t) * kNegInverse;
  return static_cast<u32>((t + static_cast<u64>(m) * P) >> 32);
}

// a * b * 2^-32 mod MOD. Requires a * b < MOD * 2^32 (for example a < 4 * MOD
// and b < MOD, or both below 2 * MOD); returns [0, 2 * MOD).
constexpr u32 mul(u32 a, u32 b) { return reduce(static_cast<u64>(a) * b); }

// MOD^{-1} mod 2^32.
inline constexpr u32 kInverse = 0 - kNegInverse;

// The companion of a multiplier w that mul_signed needs: w * MOD^{-1} mod 2^32.
// Fixed multipliers (twiddles) pay for it once per block of products.
constexpr u32 companion(u32 w) { return w * kInverse; }

// a * w * 2^-32 mod MOD as a signed value in (-MOD, MOD), held in two's
// complement: (a * w - m * MOD) / 2^32 with m = a * companion mod 2^32, which
// makes the low words cancel. Requires w < MOD; takes any a < 2^32. Cheaper
// than mul in vectors: m does not wait for a * w, and no 64-bit sums are formed.
constexpr u32 mul_signed(u32 a, u32 w, u32 companion) {
  const u32 m = a * companion;
  return static_cast<u32>((static_cast<u64>(a) * w) >> 32) -
         static_cast<u32>((static_cast<u64>(m) * P) >> 32);
}

// Shoup's product by a fixed w < MOD, which needs no Montgomery form: with
// the quotient floor(w * 2^32 / MOD), formed once per w, a * w mod MOD in
// [0, 2 * MOD) for any a < 2^32, from the high word of a * quotient and two
// low words. In vectors it takes two widening products and two low ones where
// Montgomery's takes six widening products.
constexpr u32 shoup_quotient(u32 w) { return static_cast<u32>((u64{w} << 32) / P); }
constexpr u32 mul_shoup(u32 a, u32 w, u32 quotient) {
  const u32 q = static_cast<u32>((u64{a} * quotient) >> 32);
  return a * w - q * P;
}

// x in [0, 2 * bound) -> [0, bound), by one conditional subtraction.
constexpr u32 reduce_below(u32 x, u32 bound) { return x >= bound ? x - bound : x; }

// x * 2^32 mod MOD for a residue x, as a residue.
constexpr u32 to_montgomery(u32 x) { return reduce_below(mul(x, kR2), P); }

// [0, 2 * MOD) -> [0, MOD), or [0, 4 * MOD) -> [0, MOD).
constexpr u32 canonical_from_2p(u32 x) { return reduce_below(x, P); }
constexpr u32 canonical_from_4p(u32 x) { return reduce_below(reduce_below(x, P2), P); }

}  // namespace esym::montgomery
