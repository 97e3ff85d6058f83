// The recombination for any count of primes and any M (modulus/crt_kernels.hpp,
// CrtWideConstants), written once over S like kernels/combine3.hpp, after
// which it is included for its Shoup products.
//
// The digits and the two sums H and L are formed in vectors, a block at a
// time, into buffers on the stack; then each coefficient's H 2^31 + L is
// reduced modulo M by ModArith, which has no vector form. The sums are kept
// as the widening products leave them: coefficient 2k of a block in word k
// of the even buffers, 2k + 1 in word k of the odd ones.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

namespace esym::modulus::ESYM_TARGET {

namespace combine {

// Coefficients a block: a multiple of every lane count; its four buffers of
// words stay in the first-level cache.
inline constexpr std::size_t kWideBlock = 256;
static_assert(Crt::kMaxCount == 6, "wide_by_count takes every count up to six");

// x mod M from H and L (CrtWideConstants).
template <bool kNarrow>
std::uint64_t join(std::uint64_t high, std::uint64_t low, const ModArith& m) {
  if constexpr (kNarrow) {
    return m.residue((high << 31) + low);  // below 2^64 for M <= 2^32
  } else {
    return m.reduce_wide((ModArith::u128{high} << 31) + low);  // below 2^95 < M * 2^64
  }
}

template <std::size_t K, bool kNarrow, class T>
std::size_t wide_loop(const std::uint32_t* const* residues, std::size_t n, T* out,
                      const CrtWideConstants& c) {
  const std::uint32_t* r[K];
  V p[K], twice_p[K], high[K], low[K];
  Factor inverse[K][K];
  for (std::size_t j = 0; j < K; ++j) {
    r[j] = residues[j];
    p[j] = S::set1(kTransformPrimes[j]);
    twice_p[j] = S::set1(2 * kTransformPrimes[j]);
    high[j] = S::set1(c.high[j]);
    low[j] = S::set1(c.low[j]);
    for (std::size_t i = 0; i < j; ++i) inverse[j][i] = broadcast(c.inverse[j][i]);
  }
  const V one = S::set1(1);
  const ModArith m = c.m;
  std::uint64_t high_even[kWideBlock / 2], high_odd[kWideBlock / 2];
  std::uint64_t low_even[kWideBlock / 2], low_odd[kWideBlock / 2];
  const std::size_t whole = n / W * W;
  for (std::size_t begin = 0; begin < whole; begin += kWideBlock) {
    const std::size_t size = whole - begin < kWideBlock ? whole - begin : kWideBlock;
    for (std::size_t v = 0; v < size; v += W) {
      const std::size_t i = begin + v;
      // As Crt::digits: every t_l is below p_0 < 2 p_j, so u + 2 p_j - t_l is
      // positive and below 4 p_j < 2^32, and each Shoup product is in [0, 2 p_j).
      V t[K];
      t[0] = reduce_once(S::load(r[0] + i), p[0]);
#pragma GCC unroll 8
      for (std::size_t j = 1; j < K; ++j) {
        V u = S::load(r[j] + i);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < j; ++l)
          u = mul_shoup(S::sub(S::add(u, twice_p[j]), t[l]), inverse[j][l], p[j]);
        t[j] = reduce_once(u, p[j]);
      }
      // The widening products take the even lanes; the odd ones are moved there.
      V t_odd = S::odd_to_even(t[0]);
      V h_even = S::mul_even(t[1], high[1]), l_even = S::mul_even(t[0], one);
      V h_odd = S::mul_even(S::odd_to_even(t[1]), high[1]), l_odd = S::mul_even(t_odd, one);
#pragma GCC unroll 8
      for (std::size_t j = 1; j < K; ++j) {
        t_odd = S::odd_to_even(t[j]);
        if (j > 1) {
          h_even = S::add64(h_even, S::mul_even(t[j], high[j]));
          h_odd = S::add64(h_odd, S::mul_even(t_odd, high[j]));
        }
        l_even = S::add64(l_even, S::mul_even(t[j], low[j]));
        l_odd = S::add64(l_odd, S::mul_even(t_odd, low[j]));
      }
      S::store64(high_even + v / 2, h_even);
      S::store64(high_odd + v / 2, h_odd);
      S::store64(low_even + v / 2, l_even);
      S::store64(low_odd + v / 2, l_odd);
    }
    // The block's residues are all read: out may be residues[0] from here.
    T* const to = out + begin;
    for (std::size_t k = 0; k < size / 2; ++k) {
      to[2 * k] = static_cast<T>(join<kNarrow>(high_even[k], low_even[k], m));
      to[2 * k + 1] = static_cast<T>(join<kNarrow>(high_odd[k], low_odd[k], m));
    }
  }
  return whole;
}

template <bool kNarrow, class T>
std::size_t wide_by_count(const std::uint32_t* const* residues, std::size_t n, T* out,
                          const CrtWideConstants& c) {
  switch (c.count) {
    case 2:
      return wide_loop<2, kNarrow>(residues, n, out, c);
    case 3:
      return wide_loop<3, kNarrow>(residues, n, out, c);
    case 4:
      return wide_loop<4, kNarrow>(residues, n, out, c);
    case 5:
      return wide_loop<5, kNarrow>(residues, n, out, c);
    default:
      return wide_loop<6, kNarrow>(residues, n, out, c);
  }
}

}  // namespace combine

// 32-bit outputs only for M <= 2^32, whose sums take the narrow join.
template <class T>
std::size_t combine_wide(const std::uint32_t* const* residues, std::size_t n, T* out,
                         const CrtWideConstants& c) {
  if constexpr (sizeof(T) == 8) {
    if (!c.m.narrow()) return combine::wide_by_count<false>(residues, n, out, c);
  }
  return combine::wide_by_count<true>(residues, n, out, c);
}

}  // namespace esym::modulus::ESYM_TARGET
