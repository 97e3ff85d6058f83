// The leaves of a product tree modulo M < 2^31 multiplied out by vector
// kernels (kernels/leaves.hpp, built in targets/), a leaf a lane: each
// factor's products go through every lane at once, where a leaf alone is a
// chain of scalar reductions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

namespace esym::modulus {

// Residues a vector kernel's leaf holds; see docs/performance.md, other moduli.
inline constexpr std::size_t kVectorLeaf = 64;

// The moduli the kernels take: sums of two residues stay below 2^32.
inline constexpr std::uint64_t kVectorLeafModulusBound = std::uint64_t{1} << 31;

// Replaces x[i kVectorLeaf, (i + 1) kVectorLeaf), for the leaves i below the
// returned count (the largest multiple of the lane count not past `leaves`),
// by the stored coefficients of the product of its residues in the monic or
// comonic form (see product.hpp). The residues are below m < 2^31, and
// quotients[j] = floor(x[j] 2^32 / m), their Shoup quotients.
using ExpandLeaves = std::size_t (*)(std::uint32_t* x, const std::uint32_t* quotients,
                                     std::size_t leaves, std::uint32_t m, bool monic);

#if ESYM_X86_KERNELS
extern const ExpandLeaves kAvx2ExpandLeaves;
extern const ExpandLeaves kAvx512ExpandLeaves;
#endif

// The kernel for the kernels in use (isa::active()): AVX-512 for avx512, AVX2
// for avx2 and avx2-shoup, none for portable and lanes16.
ExpandLeaves expand_leaves_kernel();

}  // namespace esym::modulus
