// Arithmetic modulo any M with 2 <= M < 2^62, fixed at run time.
//
// A residue is a std::uint64_t in [0, M). Two reductions are precomputed per M,
// neither divides at run time:
// - a 64-bit Barrett reciprocal v = floor(2^64 / M) for any x < 2^64: the
//   quotient estimate hi64(x * v) is short of floor(x / M) by at most 1, so
//   x - hi64(x * v) * M is in [0, 2M) and one conditional subtraction is left.
//   For M <= 2^32 the product of two residues is below 2^64 and takes this way.
// - for larger M, the division of a 128-bit x < M * 2^64 by the invariant
//   divisor d = M * 2^s normalised to [2^63, 2^64), with the reciprocal
//   floor((2^128 - 1) / d) - 2^64 (Moeller and Granlund): one 64x64->128
//   product and one low product give the exact remainder after two
//   conditional corrections.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace esym {

class ModArith {
 public:
  using u64 = std::uint64_t;
  // GCC and Clang's 128-bit integers, which -Wpedantic would flag.
  __extension__ typedef unsigned __int128 u128;

  // The caller validates 2 <= m < 2^62.
  explicit ModArith(u64 m)
      : m_(m),
        barrett_(barrett_reciprocal(m)),
        shift_(std::countl_zero(m)),
        normalised_(m << shift_),
        reciprocal_(division_reciprocal(normalised_)) {
    assert(m >= 2 && m < (u64{1} << 62));
  }

  u64 modulus() const { return m_; }
  // M <= 2^32: the product of two residues fits in 64 bits.
  bool narrow() const { return m_ <= (u64{1} << 32); }

  // The floor residue, also for x < 0.
  u64 residue(std::int64_t x) const {
    if (x >= 0) return residue(static_cast<u64>(x));
    const u64 r = residue(u64{0} - static_cast<u64>(x));  // -x, also for INT64_MIN
    return r == 0 ? 0 : m_ - r;
  }
  u64 residue(u64 x) const {
    const u64 q = static_cast<u64>((u128{x} * barrett_) >> 64);
    const u64 r = x - q * m_;
    return r >= m_ ? r - m_ : r;
  }
  // Any x < 2^128: the high word first, then the two words below M * 2^64.
  u64 residue_wide(u128 x) const {
    const u64 high = residue(static_cast<u64>(x >> 64));
    return reduce_wide((u128{high} << 64) | static_cast<u64>(x));
  }
  // x mod M for x < M * 2^64, such as the product of two residues or a short
  // sum of products of a residue and a 64-bit number below 2^64 / count.
  u64 reduce_wide(u128 x) const {
    assert((x >> 64) < m_);
    const auto low = static_cast<u64>(x);
    // x * 2^s, whose high word stays below d, which the division requires;
    // 2 <= s <= 62 for 2 <= M < 2^62.
    const u64 u1 = static_cast<u64>(x >> 64) << shift_ | (low >> (64 - shift_));
    const u64 u0 = low << shift_;
    const u128 estimate = u128{reciprocal_} * u1 + ((u128{u1} << 64) | u0);
    const u64 q0 = static_cast<u64>(estimate);
    const u64 q1 = static_cast<u64>(estimate >> 64) + 1;
    u64 r = u0 - q1 * normalised_;
    r += normalised_ & (u64{0} - u64{r > q0});  // the estimate was one too large; no branch
    if (r >= normalised_) r -= normalised_;
    return r >> shift_;
  }

  u64 add(u64 a, u64 b) const {
    const u64 s = a + b;
    return s >= m_ ? s - m_ : s;
  }
  u64 sub(u64 a, u64 b) const { return a >= b ? a - b : a + (m_ - b); }
  u64 neg(u64 a) const { return a == 0 ? 0 : m_ - a; }
  u64 mul(u64 a, u64 b) const {
    if (narrow()) return residue(a * b);
    return reduce_wide(u128{a} * b);
  }

  // Shoup's product by a fixed residue a, with its quotient floor(a 2^64 / M)
  // (shoup_quotient, formed once for a): a x mod M for any x < 2^64 by one
  // high and two low products and one correction, where mul divides a
  // product of two words.
  u64 shoup_quotient(u64 a) const {
    assert(a < m_);
    // a 2^64 / M is (a 2^s) 2^64 / d, whose high word a 2^s is below d, as
    // reduce_wide divides, here for the quotient.
    const u64 u1 = a << shift_;
    const u128 estimate = u128{reciprocal_} * u1 + (u128{u1} << 64);
    const auto q0 = static_cast<u64>(estimate);
    u64 q1 = static_cast<u64>(estimate >> 64) + 1;
    u64 r = u64{0} - q1 * normalised_;
    if (r > q0) {
      --q1;
      r += normalised_;
    }
    return r >= normalised_ ? q1 + 1 : q1;
  }
  u64 mul_shoup(u64 x, u64 a, u64 quotient) const {
    const u64 q = static_cast<u64>((u128{x} * quotient) >> 64);
    const u64 r = x * a - q * m_;  // in [0, 2M)
    return r >= m_ ? r - m_ : r;
  }

  u64 pow(u64 base, u64 exponent) const {
    u64 result = residue(u64{1});
    for (; exponent != 0; exponent >>= 1) {
      if (exponent & 1) result = mul(result, base);
      base = mul(base, base);
    }
    return result;
  }

  // The inverse of a residue prime to M, by the extended Euclidean algorithm
  // (M may be composite). Requires gcd(a, M) == 1.
  u64 inverse(u64 a) const {
    // Invariants: r0 = s0 * a and r1 = s1 * a (mod M); |s0|, |s1| <= M.
    std::int64_t r0 = static_cast<std::int64_t>(m_), r1 = static_cast<std::int64_t>(a);
    std::int64_t s0 = 0, s1 = 1;
    while (r1 != 0) {
      const std::int64_t q = r0 / r1;
      const std::int64_t r2 = r0 - q * r1, s2 = s0 - q * s1;
      r0 = r1;
      r1 = r2;
      s0 = s1;
      s1 = s2;
    }
    assert(r0 == 1);
    return residue(s0);
  }

 private:
  static u64 barrett_reciprocal(u64 m) {
    // floor(2^64 / m) for m >= 2, without a 128-bit division.
    const u64 q = UINT64_MAX / m;
    return UINT64_MAX - q * m == m - 1 ? q + 1 : q;
  }
  static u64 division_reciprocal(u64 d) {
    return static_cast<u64>(~u128{0} / d);  // minus 2^64, which the truncation drops
  }

  u64 m_;
  u64 barrett_;
  int shift_;
  u64 normalised_;
  u64 reciprocal_;
};

}  // namespace esym
