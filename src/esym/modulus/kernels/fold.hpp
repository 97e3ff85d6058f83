// 64-bit residues taken to words modulo a transform prime
// (modulus/tree_kernels.hpp), written once over S, the set's vector type
// (isa/simd/), and built by each file of modulus/targets/ in its region, in
// the set's namespace.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

#include "esym/modulus/kernels/lanes.hpp"

namespace esym::modulus::ESYM_TARGET {

namespace fold {

using V = S::V;
inline constexpr std::size_t W = S::kWidth;

// A vector of W / 2 residues, each as its low and high word: each word w
// times its weight modulo p by Shoup's product, in [0, 2p), then the pairs
// summed into the even lanes, in [0, 4p).
inline V pairs(const std::uint32_t* words, V weight, V quotient, V p) {
  const V r = lanes::shoup(S::load(words), weight, quotient, p);
  return S::add(r, S::odd_to_even(r));
}

}  // namespace fold

inline std::size_t fold_to_prime(const std::uint64_t* from, std::size_t n, std::uint32_t* to,
                                 const PrimeFold& c) {
  using fold::V;
  using fold::W;
  // The low word of each residue weighs 1, the high one 2^32 mod p.
  alignas(64) std::uint32_t weights[W], quotients[W];
  for (std::size_t l = 0; l < W; ++l) {
    weights[l] = l % 2 == 0 ? 1 : c.high;
    quotients[l] = l % 2 == 0 ? c.one_quotient : c.high_quotient;
  }
  const V weight = S::load(weights), quotient = S::load(quotients), p = S::set1(c.p);
  // The vector loads read the residues' words as any type may be read.
  const auto* words = reinterpret_cast<const std::uint32_t*>(from);
  const std::size_t whole = n / W * W;
  for (std::size_t i = 0; i < whole; i += W) {
    const V low = fold::pairs(words + 2 * i, weight, quotient, p);
    const V high = fold::pairs(words + 2 * i + W, weight, quotient, p);
    S::store(to + i, S::even_lanes(low, high));
  }
  return whole;
}

}  // namespace esym::modulus::ESYM_TARGET
