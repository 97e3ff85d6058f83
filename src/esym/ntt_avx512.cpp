// Compiled with -mavx512f; called only when the processor reports AVX-512F.
#include "esym/ntt_kernels.hpp"
#include "esym/simd/avx512.hpp"

namespace esym::ntt {
const KernelTable kAvx512Kernels = Kernels<simd::Avx512>::table();
}
