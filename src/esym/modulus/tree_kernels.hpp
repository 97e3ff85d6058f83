// Vector kernels of the product tree modulo M (kernels/, built in targets/):
// the leaves multiplied out for M < 2^31, and 64-bit residues taken to words
// modulo a transform prime for M > 2^32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

namespace esym::modulus {

// Residues a vector kernel's leaf holds; see docs/performance.md, other moduli.
inline constexpr std::size_t kVectorLeaf = 128;

// The moduli the kernels take: those whose sums of two residues stay below
// 2^32, and the powers of two up to 2^32, in wrapping arithmetic.
inline constexpr std::uint64_t kVectorLeafModulusBound = std::uint64_t{1} << 31;
constexpr bool vector_leaves_take(std::uint64_t m) {
  return m < kVectorLeafModulusBound || (m <= (std::uint64_t{1} << 32) && (m & (m - 1)) == 0);
}

// Replaces x[i kVectorLeaf, (i + 1) kVectorLeaf), for the leaves i below the
// returned count (the largest multiple of the lane count not past `leaves`),
// by the stored coefficients of the product of its residues in the monic or
// comonic form (see product.hpp). The residues are below m, which
// vector_leaves_take().
using ExpandLeaves = std::size_t (*)(std::uint32_t* x, std::size_t leaves, std::uint64_t m,
                                     bool monic);

#if ESYM_X86_KERNELS
extern const ExpandLeaves kAvx2ExpandLeaves;
extern const ExpandLeaves kAvx512ExpandLeaves;
#endif

// The leaves a lane each: each factor's products go through every lane at
// once, where a leaf alone is a chain of scalar reductions. The kernel for
// the kernels in use (isa::active()): AVX-512 for avx512, AVX2 for avx2 and
// avx2-shoup, none for portable and lanes16.
ExpandLeaves expand_leaves_kernel();

// What a prime's words take: x = h 2^30 + l, for x < 2^62, is
// h (2^30 mod p) + l modulo p, h < 2^32 a Shoup product's operand and
// l < 2^30 < 2p, for the primes 2^29 < p < 2^30 that the products modulo M
// take.
struct PrimeFold {
  static constexpr int kSplit = 30;
  std::uint32_t p = 0;
  std::uint32_t high = 0;           // 2^30 mod p
  std::uint32_t high_quotient = 0;  // floor(high 2^32 / p)
  PrimeFold() = default;
  explicit PrimeFold(std::uint32_t prime);
};

// to[i] in [0, 4p) and congruent to from[i] < 2^62 modulo p, for i below
// the returned count (the largest multiple of the lane count not past n);
// to and from do not overlap.
using FoldToPrime = std::size_t (*)(const std::uint64_t* from, std::size_t n, std::uint32_t* to,
                                    const PrimeFold& c);

#if ESYM_X86_KERNELS
extern const FoldToPrime kAvx2FoldToPrime;
extern const FoldToPrime kAvx512FoldToPrime;
#endif

// As expand_leaves_kernel().
FoldToPrime fold_to_prime_kernel();

}  // namespace esym::modulus
