// The AVX2 transform kernels that multiply by twiddles by Shoup's method (see TwiddleProduct).
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET avx2_shoup
#include "esym/isa/begin_avx2.hpp"
#include "esym/isa/simd/avx2.hpp"

namespace esym::ntt::ESYM_TARGET {
template <class F>
using Vector = simd::ESYM_TARGET::Avx2<F>;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kShoup;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/each_prime.hpp"

namespace esym::ntt {
constinit const KernelTables kAvx2ShoupKernels = ESYM_TARGET::tables();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
