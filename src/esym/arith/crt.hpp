// The Chinese-remainder recombination of residues modulo the first few
// transform primes into residues modulo any M (arith/mod_arith.hpp).
//
// Garner's mixed radix: x = t_0 + t_1 p_0 + t_2 p_0 p_1 + ... with t_j in
// [0, p_j), where t_0 = r_0 and
//   t_j = ((((r_j - t_0) / p_0 - t_1) / p_1 - ...) - t_{j-1}) / p_{j-1}  (mod p_j),
// each division a Shoup product by the fixed inverse p_i^{-1} mod p_j, which
// takes any 32-bit operand and needs only 32-bit lanes. Then x mod M is the
// sum of the t_j times p_0 ... p_{j-1} mod M, reduced once.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "esym/arith/mod_arith.hpp"
#include "esym/arith/transform_primes.hpp"

namespace esym {

namespace crt_detail {
// Every t_i is below p_0 < 2 p_j, so u + 2 p_j - t_i stays positive and below
// 4 p_j < 2^32 for u in [0, 2 p_j).
constexpr bool primes_fit() {
  for (std::size_t j = 0; j < kCrtPrimes; ++j)
    if (const std::uint64_t p = kTransformPrimes[j];
        2 * p <= kTransformPrimes[0] || 4ULL * p >= (1ULL << 32))
      return false;
  return true;
}
static_assert(primes_fit(), "each transform prime must exceed half the largest one");

// With M <= 2^32 the sum t_0 + t_1 (p_0 mod M) + ... is below
// p_0 + (p_1 + ... + p_5) 2^32, which stays below 2^64 for every count.
constexpr bool narrow_sum_fits() {
  std::uint64_t sum = 0;
  for (std::size_t j = 1; j < kCrtPrimes; ++j) sum += kTransformPrimes[j];
  return sum < (1ULL << 32);
}
static_assert(narrow_sum_fits(), "the primes after the first must sum to less than 2^32");
}  // namespace crt_detail

// Recombines residues modulo the first `count` transform primes (2 <= count <= 6)
// into x mod M, x being the one integer in [0, p_0 ... p_{count-1}) with those residues.
class Crt {
 public:
  static constexpr std::size_t kMaxCount = kCrtPrimes;

  Crt(std::size_t count, const ModArith& m) : count_(count), m_(m) {
    assert(count >= 2 && count <= kMaxCount);
    std::uint64_t prefix = m.residue(std::uint64_t{1});
    for (std::size_t j = 0; j < count; ++j) {
      prefix_[j] = prefix;
      prefix = m.mul(prefix, m.residue(std::uint64_t{kTransformPrimes[j]}));
      const ModArith field(kTransformPrimes[j]);
      for (std::size_t i = 0; i < j; ++i) {
        const auto w = static_cast<std::uint32_t>(
            field.inverse(field.residue(std::uint64_t{kTransformPrimes[i]})));
        inverse_[j][i] = {
            w, static_cast<std::uint32_t>((std::uint64_t{w} << 32) / kTransformPrimes[j])};
      }
    }
  }

  std::size_t count() const { return count_; }

  // out[i] = x_i mod M where x_i ≡ residues[j][i] (mod p_j), residues[j][i] in
  // [0, 2 p_j), as a transform leaves them. T is std::uint32_t (only when M <= 2^32) or
  // std::uint64_t. Each out[i] is written after its residues are read, so a 32-bit out may be
  // residues[0]; a 64-bit one, twice as wide, would overrun the residues it has yet to read.
  template <class T>
  void combine(const std::uint32_t* const* residues, std::size_t size, T* out) const {
    static_assert(std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>);
    assert(sizeof(T) == 8 || m_.narrow());
    switch (count_) {
      case 2:
        return combine_count<2>(residues, size, out);
      case 3:
        return combine_count<3>(residues, size, out);
      case 4:
        return combine_count<4>(residues, size, out);
      case 5:
        return combine_count<5>(residues, size, out);
      default:
        return combine_count<6>(residues, size, out);
    }
  }

 private:
  using u32 = std::uint32_t;
  using u64 = std::uint64_t;

  // A fixed multiplier modulo p_j with its Shoup quotient floor(w 2^32 / p_j).
  struct Factor {
    u32 w = 0, quotient = 0;
  };

  // a * w mod p in [0, 2p), for any a < 2^32.
  static u32 mul_shoup(u32 a, Factor f, u32 p) {
    const auto q = static_cast<u32>((u64{a} * f.quotient) >> 32);
    return a * f.w - q * p;
  }

  // A table per count, copied to the stack by combine_count: stores through
  // out could otherwise alias the members and force a reload per coefficient.
  using Inverses = std::array<std::array<Factor, kMaxCount>, kMaxCount>;

  template <std::size_t K, class T>
  void combine_count(const u32* const* residues, std::size_t size, T* out) const {
    std::array<const u32*, K> r;
    for (std::size_t j = 0; j < K; ++j) r[j] = residues[j];
    const Inverses inverse = inverse_;
    const std::array<u64, kMaxCount> prefix = prefix_;
    const ModArith m = m_;
    // The weighted sum of the digits is below 2^64 when M <= 2^32
    // (narrow_sum_fits) and below M * 2^64 for any M.
    if (m.narrow()) {
      for (std::size_t i = 0; i < size; ++i) {
        const std::array<u32, K> t = digits<K>(r, i, inverse);
        u64 x = t[0];
        for (std::size_t j = 1; j < K; ++j) x += u64{t[j]} * prefix[j];
        out[i] = static_cast<T>(m.residue(x));
      }
    } else {
      for (std::size_t i = 0; i < size; ++i) {
        const std::array<u32, K> t = digits<K>(r, i, inverse);
        ModArith::u128 x = t[0];
        for (std::size_t j = 1; j < K; ++j) x += ModArith::u128{t[j]} * prefix[j];
        out[i] = static_cast<T>(m.reduce_wide(x));
      }
    }
  }

  // The mixed-radix digits t_0 .. t_{K-1} of coefficient i.
  template <std::size_t K>
  static std::array<u32, K> digits(const std::array<const u32*, K>& r, std::size_t i,
                                   const Inverses& inverse) {
    std::array<u32, K> t;
    t[0] = r[0][i] >= kTransformPrimes[0] ? r[0][i] - kTransformPrimes[0] : r[0][i];
    // Unrolled in full, so that the digits stay in registers.
#pragma GCC unroll 8
    for (std::size_t j = 1; j < K; ++j) {
      const u32 p = kTransformPrimes[j];
      u32 u = r[j][i];  // in [0, 2p) from here on
#pragma GCC unroll 8
      for (std::size_t l = 0; l < j; ++l) u = mul_shoup(u + 2 * p - t[l], inverse[j][l], p);
      t[j] = u >= p ? u - p : u;
    }
    return t;
  }

  std::size_t count_;
  ModArith m_;
  // inverse_[j][i] = p_i^{-1} mod p_j for i < j.
  Inverses inverse_{};
  // prefix_[j] = p_0 ... p_{j-1} mod M.
  std::array<u64, kMaxCount> prefix_{};
};

}  // namespace esym
