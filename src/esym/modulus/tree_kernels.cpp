#include "esym/modulus/tree_kernels.hpp"

namespace esym::modulus {

ExpandLeaves expand_leaves_kernel() {
  switch (isa::active()) {
#if ESYM_X86_KERNELS
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
      return kAvx2ExpandLeaves;
    case Isa::kAvx512:
      return kAvx512ExpandLeaves;
#endif
    default:
      return nullptr;
  }
}

PrimeFold::PrimeFold(std::uint32_t prime)
    : p(prime),
      one_quotient(static_cast<std::uint32_t>((std::uint64_t{1} << 32) / prime)),
      high(static_cast<std::uint32_t>((std::uint64_t{1} << 32) % prime)),
      high_quotient(static_cast<std::uint32_t>((std::uint64_t{high} << 32) / prime)) {}

FoldToPrime fold_to_prime_kernel() {
  switch (isa::active()) {
#if ESYM_X86_KERNELS
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
      return kAvx2FoldToPrime;
    case Isa::kAvx512:
      return kAvx512FoldToPrime;
#endif
    default:
      return nullptr;
  }
}

}  // namespace esym::modulus
