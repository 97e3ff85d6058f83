/*
 * Builds the table of transform kernels over the portable SIMD type.
 */
#include "esym/ntt_kernels.hpp"
#include "esym/simd/portable.hpp"

namespace esym::ntt {
const KernelTable kPortableKernels = Kernels<simd::Portable>::table();
}
