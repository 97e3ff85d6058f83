// Montgomery arithmetic modulo a transform prime P with R = 2^32, for the
// transform kernels: Field<P> for each of kTransformPrimes, Mod for MOD.
//
// Values are kept as uint32_t and reduced lazily: because 4 * P < 2^32, a
// kernel may let a value grow to [0, 4 * P) and subtract later. Each function
// states the range it accepts and the range it returns.
#pragma once

#include <cstdint>

#include "esym/arith/mod.hpp"

namespace esym::montgomery {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// x in [0, 2 * bound) -> [0, bound), by one conditional subtraction.
constexpr u32 reduce_below(u32 x, u32 bound) { return x >= bound ? x - bound : x; }

template <u32 kP>
struct Field {
  static constexpr u32 P = kP;
  static constexpr u32 P2 = 2 * P;
  static_assert(4ULL * P < (1ULL << 32), "lazy ranges up to 4 * P must fit in 32 bits");

  // -P^{-1} mod 2^32, by Newton iteration (each step doubles the correct bits).
  static constexpr u32 kNegInverse = [] {
    u32 inv = P;  // correct to 3 bits, since P is odd
    for (int i = 0; i < 5; ++i) inv *= 2 - P * inv;
    return static_cast<u32>(0 - inv);
  }();

  // R^2 mod P, for converting into Montgomery form.
  static constexpr u32 kR2 = static_cast<u32>(((u64{1} << 32) % P) * ((u64{1} << 32) % P) % P);

  // t * 2^-32 mod P. Requires t < P * 2^32; returns [0, 2 * P).
  static constexpr u32 reduce(u64 t) {
    u32 m = static_cast<u32>(t) * kNegInverse;
    return static_cast<u32>((t + static_cast<u64>(m) * P) >> 32);
  }

  // a * b * 2^-32 mod P. Requires a * b < P * 2^32 (for example a < 4 * P
  // and b < P, or both below 2 * P); returns [0, 2 * P).
  static constexpr u32 mul(u32 a, u32 b) { return reduce(static_cast<u64>(a) * b); }

  // P^{-1} mod 2^32.
  static constexpr u32 kInverse = 0 - kNegInverse;

  // The companion of a multiplier w that mul_signed needs: w * P^{-1} mod 2^32.
  // Fixed multipliers (twiddles) pay for it once per block of products.
  static constexpr u32 companion(u32 w) { return w * kInverse; }

  // a * w * 2^-32 mod P as a signed value in (-P, P), held in two's
  // complement: (a * w - m * P) / 2^32 with m = a * companion mod 2^32, which
  // makes the low words cancel. Requires w < P; takes any a < 2^32. Cheaper
  // than mul in vectors: m does not wait for a * w, and no 64-bit sums are formed.
  static constexpr u32 mul_signed(u32 a, u32 w, u32 companion) {
    const u32 m = a * companion;
    return static_cast<u32>((static_cast<u64>(a) * w) >> 32) -
           static_cast<u32>((static_cast<u64>(m) * P) >> 32);
  }

  // Shoup's product by a fixed w < P, which needs no Montgomery form: with
  // the quotient floor(w * 2^32 / P), formed once per w, a * w mod P in
  // [0, 2 * P) for any a < 2^32, from the high word of a * quotient and two
  // low words. In vectors it takes two widening products and two low ones where
  // Montgomery's takes six widening products.
  static constexpr u32 shoup_quotient(u32 w) { return static_cast<u32>((u64{w} << 32) / P); }
  static constexpr u32 mul_shoup(u32 a, u32 w, u32 quotient) {
    const u32 q = static_cast<u32>((u64{a} * quotient) >> 32);
    return a * w - q * P;
  }

  // x * 2^32 mod P for a residue x, as a residue.
  static constexpr u32 to_montgomery(u32 x) { return reduce_below(mul(x, kR2), P); }

  // base^exponent mod P, for plain residues.
  static constexpr u32 pow(u64 base, u64 exponent) {
    u64 result = 1;
    for (base %= P; exponent != 0; exponent >>= 1, base = base * base % P)
      if (exponent & 1) result = result * base % P;
    return static_cast<u32>(result);
  }

  // The least quadratic non-residue g. For every 2^k dividing P - 1,
  // g^((P - 1) / 2^k) has order 2^k: its 2^(k-1)-th power is g^((P - 1) / 2) = -1.
  static constexpr u32 kNonResidue = [] {
    u32 g = 2;
    while (pow(g, (P - 1) / 2) != P - 1) ++g;
    return g;
  }();

  // The least primitive root: g^((P - 1) / q) != 1 for each prime q | P - 1.
  // Its powers g^(c T) are distinct for c < (P - 1) / T, the points of the
  // cosets of the T-th roots of unity (ntt/long_product.hpp).
  static constexpr u32 kGenerator = [] {
    for (u32 g = 2;; ++g) {
      bool generates = true;
      u32 rest = P - 1;
      for (u32 q = 2; rest > 1; ++q) {
        if (rest % q != 0) continue;
        while (rest % q == 0) rest /= q;
        generates = generates && pow(g, (P - 1) / q) != 1;
      }
      if (generates) return g;
    }
  }();

  // [0, 2 * P) -> [0, P), or [0, 4 * P) -> [0, P).
  static constexpr u32 canonical_from_2p(u32 x) { return reduce_below(x, P); }
  static constexpr u32 canonical_from_4p(u32 x) { return reduce_below(reduce_below(x, P2), P); }
};

// The field of MOD, which everything but the products modulo other primes uses.
using Mod = Field<MOD>;
static_assert(static_cast<u32>(Mod::P * Mod::kNegInverse) == 0xFFFFFFFFu,
              "kNegInverse is -1/P mod 2^32");
static_assert(Mod::kGenerator == kPrimitiveRoot, "MOD's generator is the one mod.hpp names");

}  // namespace esym::montgomery
