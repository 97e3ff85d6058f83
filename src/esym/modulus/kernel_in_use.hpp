// Which build in targets/ of one of this module's vector kernels the
// kernels in use (isa::active()) take.
#pragma once

#include "esym/isa/isa.hpp"

namespace esym::modulus {

// The AVX-512 build for avx512, the AVX2 one for avx2 and avx2-shoup (whose
// transforms differ, not their vectors), none for portable and lanes16.
template <class Kernel>
Kernel kernel_in_use(Kernel avx2, Kernel avx512) {
  switch (isa::active()) {
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
      return avx2;
    case Isa::kAvx512:
      return avx512;
    default:
      return nullptr;
  }
}

}  // namespace esym::modulus
