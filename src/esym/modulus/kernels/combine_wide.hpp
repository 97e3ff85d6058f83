// The recombination for any count of primes and any M (modulus/crt_kernels.hpp,
// CrtWideConstants), written once over S like kernels/combine3.hpp, after
// which it is included for its Shoup products modulo the primes.
//
// The digits are formed in 32-bit lanes; the sum modulo M in 64-bit words,
// those of the even lanes and those of the odd ones apart, as the widening
// products take them, and interleaved again at the store.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

namespace esym::modulus::ESYM_TARGET {

namespace combine {

static_assert(Crt::kMaxCount == 6, "wide_by_count takes every count up to six");

// c = c_high 2^32 + c_low and floor(c 2^32 / M), each in the even lanes.
struct WideFactor {
  V low, high, quotient;
};

// t c mod M in [0, 2M), in each word, from the even lanes of t: t c - q M
// (CrtWideConstants) is (t c_low - q M_low) + 2^32 (t c_high - q M_high), of
// which the second product's difference matters only modulo 2^32.
inline V term(V t, const WideFactor& c, V m_low, V m_high) {
  const V q = S::shift_right64<32>(S::mul_even(t, c.quotient));
  const V low = S::sub64(S::mul_even(t, c.low), S::mul_even(q, m_low));
  const V high = S::sub64(S::mul_even(t, c.high), S::mul_even(q, m_high));
  return S::add64(low, S::shift_left64<32>(high));
}

template <std::size_t K, bool kFirstAsIs, class T>
std::size_t wide_loop(const std::uint32_t* const* residues, std::size_t n, T* out,
                      const CrtWideConstants& c) {
  const std::uint32_t* r[K];
  V p[K], twice_p[K];
  Factor inverse[K][K];
  WideFactor prefix[K];
  for (std::size_t j = 0; j < K; ++j) {
    r[j] = residues[j];
    p[j] = S::set1(kTransformPrimes[j]);
    twice_p[j] = S::set1(2 * kTransformPrimes[j]);
    for (std::size_t i = 0; i < j; ++i) inverse[j][i] = broadcast(c.inverse[j][i]);
    prefix[j] = {S::set1(static_cast<std::uint32_t>(c.prefix[j])),
                 S::set1(static_cast<std::uint32_t>(c.prefix[j] >> 32)),
                 S::set1(c.prefix_quotient[j])};
  }
  const V m_low = S::set1(static_cast<std::uint32_t>(c.m)),
          m_high = S::set1(static_cast<std::uint32_t>(c.m >> 32));
  const V m = S::set1_64(c.m), twice_m = S::set1_64(2 * c.m);
  const std::size_t whole = n / W * W;
  for (std::size_t i = 0; i < whole; i += W) {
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
    // Each sum in [0, 2M) after each term: below 4M < 2^64 before the reduction.
    V even, odd;
    if constexpr (kFirstAsIs) {
      even = S::even_words(t[0]);  // t_0 < p_0 <= 2M
      odd = S::shift_right64<32>(t[0]);
    } else {
      even = term(t[0], prefix[0], m_low, m_high);
      odd = term(S::odd_to_even(t[0]), prefix[0], m_low, m_high);
    }
#pragma GCC unroll 8
    for (std::size_t j = 1; j < K; ++j) {
      even = S::reduce_once64(S::add64(even, term(t[j], prefix[j], m_low, m_high)), twice_m);
      odd = S::reduce_once64(S::add64(odd, term(S::odd_to_even(t[j]), prefix[j], m_low, m_high)),
                             twice_m);
    }
    even = S::reduce_once64(even, m);
    odd = S::reduce_once64(odd, m);
    // Below M <= 2^32 for 32-bit outputs.
    if constexpr (sizeof(T) == 4) {
      S::store_interleaved32(out + i, even, odd);
    } else {
      S::store_interleaved64(out + i, even, odd);
    }
  }
  return whole;
}

template <bool kFirstAsIs, class T>
std::size_t wide_by_count(const std::uint32_t* const* residues, std::size_t n, T* out,
                          const CrtWideConstants& c) {
  switch (c.count) {
    case 2:
      return wide_loop<2, kFirstAsIs>(residues, n, out, c);
    case 3:
      return wide_loop<3, kFirstAsIs>(residues, n, out, c);
    case 4:
      return wide_loop<4, kFirstAsIs>(residues, n, out, c);
    case 5:
      return wide_loop<5, kFirstAsIs>(residues, n, out, c);
    default:
      return wide_loop<6, kFirstAsIs>(residues, n, out, c);
  }
}

}  // namespace combine

template <class T>
std::size_t combine_wide(const std::uint32_t* const* residues, std::size_t n, T* out,
                         const CrtWideConstants& c) {
  return c.first_digit_as_is ? combine::wide_by_count<true>(residues, n, out, c)
                             : combine::wide_by_count<false>(residues, n, out, c);
}

}  // namespace esym::modulus::ESYM_TARGET
