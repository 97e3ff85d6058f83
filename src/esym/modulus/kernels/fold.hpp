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

inline std::size_t fold_to_prime(const std::uint64_t* from, std::size_t n, std::uint32_t* to,
                                 const PrimeFold& c) {
  using V = S::V;
  constexpr std::size_t W = S::kWidth;
  const std::size_t whole = n / W * W;
  if (whole == 0) return 0;
  // x = h 2^30 + l (see PrimeFold): h (2^30 mod p) by Shoup's product, in
  // [0, 2p), plus l < 2^30 < 2p. Each x's h and l are packed a lane each, so
  // that the product takes every lane.
  const V weight = S::set1(c.high), quotient = S::set1(c.high_quotient), p = S::set1(c.p);
  const V low_mask = S::set1((std::uint32_t{1} << PrimeFold::kSplit) - 1);
  // The vector loads read the residues' words as any type may be read.
  const auto* words = reinterpret_cast<const std::uint32_t*>(from);
  const auto fold_at = [&](std::size_t i) {
    const V first = S::load(words + 2 * i), second = S::load(words + 2 * i + W);
    const V high = S::even_lanes(S::shift_right64<PrimeFold::kSplit>(first),
                                 S::shift_right64<PrimeFold::kSplit>(second));
    const V low = S::bit_and(S::even_lanes(first, second), low_mask);
    S::store(to + i, S::add(lanes::shoup_by(high, weight, quotient, p), low));
  };
  // Loads across cache lines cost more than the few words folded twice: the
  // first vector as it lies, then from the first one whose loads are
  // aligned, the last vector again up to `whole`. A word is the same each
  // time it is written, as `to` is not where the residues are.
  constexpr std::size_t kPerLoad = W / 2;
  const std::size_t misaligned =
      reinterpret_cast<std::uintptr_t>(from) / sizeof(std::uint64_t) % kPerLoad;
  std::size_t i = (kPerLoad - misaligned) % kPerLoad;
  if (i > 0) fold_at(0);
  for (; i + W <= whole; i += W) fold_at(i);
  if (i < whole) fold_at(whole - W);
  return whole;
}

}  // namespace esym::modulus::ESYM_TARGET
