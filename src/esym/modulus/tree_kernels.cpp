#include "esym/modulus/tree_kernels.hpp"

#include "esym/modulus/kernel_in_use.hpp"

namespace esym::modulus {

ExpandLeaves expand_leaves_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(kAvx2ExpandLeaves, kAvx512ExpandLeaves);
#else
  return nullptr;
#endif
}

PrimeFold::PrimeFold(std::uint32_t prime)
    : p(prime),
      one_quotient(static_cast<std::uint32_t>((std::uint64_t{1} << 32) / prime)),
      high(static_cast<std::uint32_t>((std::uint64_t{1} << 32) % prime)),
      high_quotient(static_cast<std::uint32_t>((std::uint64_t{high} << 32) / prime)) {}

FoldToPrime fold_to_prime_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(kAvx2FoldToPrime, kAvx512FoldToPrime);
#else
  return nullptr;
#endif
}

}  // namespace esym::modulus
