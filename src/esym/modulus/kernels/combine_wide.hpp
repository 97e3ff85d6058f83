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

// The sum modulo any M: each term t_j c_j mod M by itself, in [0, 2M), and
// each partial sum kept there, below 4M < 2^64 before its reduction.
template <std::size_t K, bool kFirstAsIs>
class ReducedSum {
 public:
  // One vector at a time: an even M past 2^32 is rare, and not worth the
  // code of steps of four.
  static constexpr std::size_t kVectorsAStep = 1;

  explicit ReducedSum(const CrtWideConstants& c)
      : m_low_(S::set1(static_cast<std::uint32_t>(c.m))),
        m_high_(S::set1(static_cast<std::uint32_t>(c.m >> 32))),
        m_(S::set1_64(c.m)),
        twice_m_(S::set1_64(2 * c.m)) {
    for (std::size_t j = 0; j < K; ++j)
      prefix_[j] = {S::set1(static_cast<std::uint32_t>(c.prefix[j])),
                    S::set1(static_cast<std::uint32_t>(c.prefix[j] >> 32)),
                    S::set1(c.prefix_quotient[j])};
  }

  // x mod M for the coefficients of the even lanes of t and for those of the odd ones.
  void operator()(const V (&t)[K], V& even, V& odd) const {
    if constexpr (kFirstAsIs) {
      even = S::even_words(t[0]);  // t_0 < p_0 <= 2M
      odd = S::shift_right64<32>(t[0]);
    } else {
      even = term(t[0], prefix_[0], m_low_, m_high_);
      odd = term(S::odd_to_even(t[0]), prefix_[0], m_low_, m_high_);
    }
#pragma GCC unroll 8
    for (std::size_t j = 1; j < K; ++j) {
      even = S::reduce_once64(S::add64(even, term(t[j], prefix_[j], m_low_, m_high_)), twice_m_);
      odd = S::reduce_once64(S::add64(odd, term(S::odd_to_even(t[j]), prefix_[j], m_low_, m_high_)),
                             twice_m_);
    }
    even = S::reduce_once64(even, m_);
    odd = S::reduce_once64(odd, m_);
  }

 private:
  WideFactor prefix_[K];
  V m_low_, m_high_, m_, twice_m_;
};

// The sum modulo an odd M, by one Montgomery reduction for all the terms:
// T = t_0 2^32 + sum_{j>=1} t_j s_j with s_j = c_j 2^32 mod M, or t_0 s_0 for
// its first term when p_0 > 2M, is kept exact as L + 2^32 H, L the sum of the
// products by the low words of the s_j, H that by their high ones with t_0.
// With u = T M^{-1} mod 2^32, (T - u M) / 2^32 is x modulo M.
//
// L < 2^32 (p_1 + ... + p_5) < 2^64 (arith/crt.hpp); H < 2^62 + 2^30, and
// when p_0 > 2M, M < 2^29, L < 6 2^30 M and H = 0. T / 2^32 is below
// p_0 + M, or 2M, and u < 2^32, so that result plus M, found in words as
// L / 2^32 + (H + M) - floor(u M_low / 2^32) - u M_high, is in [0, 4M).
template <std::size_t K, bool kFirstAsIs>
class MontgomerySum {
 public:
  // Digits for four vectors at a time (Digits): one vector's chain of
  // dependent products leaves the multipliers idle; eight, faster in long
  // calls, leave more of a short merge's vectors to go one at a time.
  static constexpr std::size_t kVectorsAStep = 4;

  explicit MontgomerySum(const CrtWideConstants& c)
      : m_low_(S::set1(static_cast<std::uint32_t>(c.m))),
        m_high_(S::set1(static_cast<std::uint32_t>(c.m >> 32))),
        m_inverse_(S::set1(c.m_inverse)),
        m_(S::set1_64(c.m)),
        twice_m_(S::set1_64(2 * c.m)) {
    for (std::size_t j = 0; j < K; ++j) {
      scaled_low_[j] = S::set1(static_cast<std::uint32_t>(c.scaled[j]));
      scaled_high_[j] = S::set1(static_cast<std::uint32_t>(c.scaled[j] >> 32));
    }
  }

  // As ReducedSum's.
  void operator()(const V (&t)[K], V& even, V& odd) const {
    V odd_t[K];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < K; ++j) odd_t[j] = S::shift_right64<32>(t[j]);
    even = reduce(t, S::even_words(t[0]));
    odd = reduce(odd_t, odd_t[0]);
  }

 private:
  static constexpr std::size_t kFirstTerm = kFirstAsIs ? 1 : 0;

  // From the digits in the even lanes; t_0 also as whole words.
  V reduce(const V (&t)[K], V t0) const {
    V low = S::mul_even(t[kFirstTerm], scaled_low_[kFirstTerm]);
    V high = S::add64(S::mul_even(t[kFirstTerm], scaled_high_[kFirstTerm]), m_);
    if constexpr (kFirstAsIs) high = S::add64(high, t0);
#pragma GCC unroll 8
    for (std::size_t j = kFirstTerm + 1; j < K; ++j) {
      low = S::add64(low, S::mul_even(t[j], scaled_low_[j]));
      high = S::add64(high, S::mul_even(t[j], scaled_high_[j]));
    }
    const V u = S::mul_even(low, m_inverse_);  // in the low words
    V x = S::add64(S::shift_right64<32>(low), high);
    x = S::sub64(x, S::shift_right64<32>(S::mul_even(u, m_low_)));
    x = S::sub64(x, S::mul_even(u, m_high_));
    return S::reduce_once64(S::reduce_once64(x, twice_m_), m_);
  }

  V scaled_low_[K], scaled_high_[K];
  V m_low_, m_high_, m_inverse_, m_, twice_m_;
};

// Garner's digits (Crt::digits) and the constants they take.
template <std::size_t K>
class Digits {
 public:
  explicit Digits(const CrtWideConstants& c) {
    for (std::size_t j = 0; j < K; ++j) {
      p_[j] = S::set1(kTransformPrimes[j]);
      twice_p_[j] = S::set1(2 * kTransformPrimes[j]);
      for (std::size_t i = 0; i < j; ++i) inverse_[j][i] = broadcast(c.inverse[j][i]);
    }
  }

  // t[g] for the G vectors of residues from r[j] + i on, step by step across
  // the G, so that their chains of dependent products overlap.
  template <std::size_t G>
  void operator()(const std::uint32_t* const (&r)[K], std::size_t i, V (&t)[G][K]) const {
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) t[g][0] = reduce_once(S::load(r[0] + i + g * W), p_[0]);
      // Every t_l is below p_0 < 2 p_j, so u + 2 p_j - t_l is positive and below
      // 4 p_j < 2^32, and each Shoup product is in [0, 2 p_j).
#pragma GCC unroll 8
    for (std::size_t j = 1; j < K; ++j) {
      V u[G];
#pragma GCC unroll 8
      for (std::size_t g = 0; g < G; ++g) u[g] = S::load(r[j] + i + g * W);
#pragma GCC unroll 8
      for (std::size_t l = 0; l < j; ++l) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < G; ++g)
          u[g] = mul_shoup(S::sub(S::add(u[g], twice_p_[j]), t[g][l]), inverse_[j][l], p_[j]);
      }
#pragma GCC unroll 8
      for (std::size_t g = 0; g < G; ++g) t[g][j] = reduce_once(u[g], p_[j]);
    }
  }

 private:
  V p_[K], twice_p_[K];
  Factor inverse_[K][K];
};

// G vectors of coefficients from i on.
template <std::size_t G, std::size_t K, class Sum, class T>
inline void wide_vectors(const Digits<K>& digits, const Sum& sum,
                         const std::uint32_t* const (&r)[K], std::size_t i, T* out) {
  V t[G][K];
  digits(r, i, t);
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) {
    V even, odd;
    sum(t[g], even, odd);
    // Below M <= 2^32 for 32-bit outputs.
    if constexpr (sizeof(T) == 4) {
      S::store_interleaved32(out + i + g * W, even, odd);
    } else {
      S::store_interleaved64(out + i + g * W, even, odd);
    }
  }
}

template <std::size_t K, class Sum, class T>
std::size_t wide_loop(const std::uint32_t* const* residues, std::size_t n, T* out,
                      const CrtWideConstants& c) {
  const std::uint32_t* r[K];
  for (std::size_t j = 0; j < K; ++j) r[j] = residues[j];
  const Digits<K> digits(c);
  const Sum sum(c);
  constexpr std::size_t kGroup = Sum::kVectorsAStep;
  const std::size_t whole = n / W * W, grouped = n / (kGroup * W) * (kGroup * W);
  std::size_t i = 0;
  for (; i < grouped; i += kGroup * W) wide_vectors<kGroup>(digits, sum, r, i, out);
  if constexpr (kGroup > 1) {
    for (; i < whole; i += W) wide_vectors<1>(digits, sum, r, i, out);
  }
  return whole;
}

template <template <std::size_t, bool> class Sum, bool kFirstAsIs, class T>
std::size_t wide_by_count(const std::uint32_t* const* residues, std::size_t n, T* out,
                          const CrtWideConstants& c) {
  switch (c.count) {
    case 2:
      return wide_loop<2, Sum<2, kFirstAsIs>>(residues, n, out, c);
    case 3:
      return wide_loop<3, Sum<3, kFirstAsIs>>(residues, n, out, c);
    case 4:
      return wide_loop<4, Sum<4, kFirstAsIs>>(residues, n, out, c);
    case 5:
      return wide_loop<5, Sum<5, kFirstAsIs>>(residues, n, out, c);
    default:
      return wide_loop<6, Sum<6, kFirstAsIs>>(residues, n, out, c);
  }
}

template <template <std::size_t, bool> class Sum, class T>
std::size_t wide_by_first(const std::uint32_t* const* residues, std::size_t n, T* out,
                          const CrtWideConstants& c) {
  return c.first_digit_as_is ? wide_by_count<Sum, true>(residues, n, out, c)
                             : wide_by_count<Sum, false>(residues, n, out, c);
}

}  // namespace combine

template <class T>
std::size_t combine_wide(const std::uint32_t* const* residues, std::size_t n, T* out,
                         const CrtWideConstants& c) {
  return c.odd ? combine::wide_by_first<combine::MontgomerySum>(residues, n, out, c)
               : combine::wide_by_first<combine::ReducedSum>(residues, n, out, c);
}

}  // namespace esym::modulus::ESYM_TARGET
