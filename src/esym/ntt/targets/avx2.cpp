// The AVX2 transform kernels that multiply by twiddles in Montgomery's form.
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET avx2
#include "esym/isa/begin_avx2.hpp"
#include "esym/isa/simd/avx2.hpp"

namespace esym::ntt::ESYM_TARGET {
using S = simd::ESYM_TARGET::Avx2;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/kernels.hpp"

namespace esym::ntt {
constinit const KernelTable kAvx2Kernels = ESYM_TARGET::table();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
