/*
 * Chooses at run time which vector build multiplies out a product tree's leaves.
 */
#include "esym/modulus/leaf_kernels.hpp"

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
      // On null, expand() falls back to expand_leaf on kLeaf-sized leaves.
      return nullptr;
  }
}

}  // namespace esym::modulus
