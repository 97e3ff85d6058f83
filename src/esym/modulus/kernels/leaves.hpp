// The leaves of a product tree modulo M < 2^31 (modulus/tree_kernels.hpp),
// written once over S, the set's vector type (isa/simd/), and built by each
// file of modulus/targets/ in its region, in the set's namespace.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

#include "esym/modulus/kernels/lanes.hpp"

namespace esym::modulus::ESYM_TARGET {

namespace leaves {

using V = S::V;
inline constexpr std::size_t W = S::kWidth;
inline constexpr std::size_t L = kVectorLeaf;

// x w mod m in [0, m) for x, w < m < 2^31, with w's quotient (quotient()):
// Shoup's product lies in [0, 2m), then one subtraction.
inline V mul(V x, V w, V quotient, V m) {
  return lanes::reduce_once(lanes::shoup(x, w, quotient, m), m);
}
// (a + b) mod m for a, b < m < 2^31.
inline V add(V a, V b, V m) { return lanes::reduce_once(S::add(a, b), m); }

// floor(2^64 / m) = high 2^32 + low for m < 2^31: what quotient() takes.
struct Reciprocal {
  V high, low;
};
inline Reciprocal reciprocal(std::uint64_t m) {
  const std::uint64_t r = ~std::uint64_t{0} / m;  // 2^64 / m is no integer for these m
  return {S::set1(static_cast<std::uint32_t>(r >> 32)), S::set1(static_cast<std::uint32_t>(r))};
}

// a's Shoup quotient for a < m < 2^31: floor(a floor(2^64 / m) / 2^32),
// which falls short of floor(a 2^32 / m) by at most 1. Shoup's product x a
// by it still lies in [0, 2m) for x < 2^31: the quotient of x a it takes
// falls short of the exact one by less than 2x / 2^32 < 1.
inline V quotient(V a, const Reciprocal& r) {
  return S::add(S::mullo(a, r.high), S::mulhi(a, r.low));
}

// One block of W leaves, lane l holding leaf l: c[j] the j-th residue of
// each, replaced as each factor (t + a), or (1 + a t), comes in, as the
// scalar expand_leaf does, each factor a Shoup multiplier. kWrapping: M a
// power of two, the products and sums wrap at 2^32 and are masked at the end
// (2^32 is a multiple of M), with no quotients.
template <bool kMonic, bool kWrapping>
void block(std::uint32_t* x, V m, const Reciprocal& r) {
  alignas(64) std::uint32_t lanes[L][W];
  for (std::size_t l = 0; l < W; ++l)
    for (std::size_t j = 0; j < L; ++j) lanes[j][l] = x[l * L + j];
  const auto times = [m](V c, V a, V aq) {
    if constexpr (kWrapping) return S::mullo(c, a);
    return mul(c, a, aq, m);
  };
  const auto plus = [m](V a, V b) {
    if constexpr (kWrapping) return S::add(a, b);
    return add(a, b, m);
  };
  V c[L];
  for (std::size_t len = 0; len < L; ++len) {
    const V a = S::load(lanes[len]), aq = kWrapping ? a : quotient(a, r);
    if constexpr (kMonic) {
      // (t^len + c)(t + a): c'_j = c_(j-1) + a c_j, with c_len = 1.
      c[len] = len == 0 ? a : plus(c[len - 1], a);
      for (std::size_t j = len - 1; j + 1 > 1; --j) c[j] = plus(c[j - 1], times(c[j], a, aq));
      if (len > 0) c[0] = times(c[0], a, aq);
    } else {
      // (1 + t q)(1 + a t): q'_j = q_j + a q_(j-1), with q_0 = 1.
      c[len] = len == 0 ? a : times(c[len - 1], a, aq);
      for (std::size_t j = len - 1; j + 1 > 1; --j) c[j] = plus(c[j], times(c[j - 1], a, aq));
      if (len > 0) c[0] = plus(c[0], a);
    }
  }
  // M - 1 masks a wrapped residue.
  for (std::size_t j = 0; j < L; ++j)
    S::store(lanes[j], kWrapping ? S::bit_and(c[j], S::sub(m, S::set1(1))) : c[j]);
  for (std::size_t l = 0; l < W; ++l)
    for (std::size_t j = 0; j < L; ++j) x[l * L + j] = lanes[j][l];
}

}  // namespace leaves

inline std::size_t expand_leaves(std::uint32_t* x, std::size_t count, std::uint64_t m, bool monic) {
  const std::size_t whole = count / leaves::W * leaves::W;
  // As a word, 2^32 is 0, and 0 - 1 its mask.
  const leaves::V modulus = S::set1(static_cast<std::uint32_t>(m));
  const bool wrapping = std::has_single_bit(m);
  const leaves::Reciprocal r = wrapping ? leaves::Reciprocal{} : leaves::reciprocal(m);
  for (std::size_t i = 0; i < whole; i += leaves::W) {
    std::uint32_t* const at = x + i * leaves::L;
    if (wrapping) {
      monic ? leaves::block<true, true>(at, modulus, r)
            : leaves::block<false, true>(at, modulus, r);
    } else {
      monic ? leaves::block<true, false>(at, modulus, r)
            : leaves::block<false, false>(at, modulus, r);
    }
  }
  return whole;
}

}  // namespace esym::modulus::ESYM_TARGET
