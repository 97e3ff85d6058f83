/*
 * Picks the vector kernels for the product tree modulo M, or null when x86 kernels are not built,
 * and derives the constants for folding 64-bit residues to a transform prime.
 */
#include "esym/modulus/tree_kernels.hpp"

#include <cassert>

#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/kernel_in_use.hpp"

namespace esym::modulus {

ExpandLeaves expand_leaves_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(kAvx2ExpandLeaves, kAvx512ExpandLeaves);
#else
  return nullptr;
#endif
}

// Declaration order sets high before high_quotient reads it; as high < p, the quotient fits 32
// bits.
PrimeFold::PrimeFold(std::uint32_t prime)
    : p(prime),
      high(static_cast<std::uint32_t>((std::uint64_t{1} << kSplit) % prime)),
      high_quotient(static_cast<std::uint32_t>((std::uint64_t{high} << 32) / prime)) {
  assert(prime > std::uint32_t{1} << (kSplit - 1) && prime < std::uint32_t{1} << kSplit);
}
// Testing the two ends covers the primes between them only while the table descends.
static_assert(kTransformPrimes[kCrtPrimes - 1] > std::uint32_t{1} << (PrimeFold::kSplit - 1) &&
                  kTransformPrimes[0] < std::uint32_t{1} << PrimeFold::kSplit,
              "the primes of the products modulo M are those a PrimeFold takes");

FoldToPrime fold_to_prime_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(kAvx2FoldToPrime, kAvx512FoldToPrime);
#else
  return nullptr;
#endif
}

}  // namespace esym::modulus
