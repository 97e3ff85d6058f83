// Compiled with -mavx2; called only when the processor reports AVX2.
#include "esym/ntt_kernels.hpp"
#include "esym/simd/avx2.hpp"

namespace esym::ntt {
const KernelTable kAvx2Kernels = Kernels<simd::Avx2>::table();
const KernelTable kAvx2ShoupKernels = Kernels<simd::Avx2, TwiddleProduct::kShoup>::table();
}  // namespace esym::ntt
