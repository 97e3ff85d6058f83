// The AVX2 transform kernels that multiply by twiddles in Montgomery's form.
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET avx2
#include "esym/isa/begin_avx2.hpp"
#include "esym/isa/simd/avx2.hpp"

namespace esym::ntt::ESYM_TARGET {
template <class F>
using Vector = simd::ESYM_TARGET::Avx2<F>;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/each_prime.hpp"

namespace esym::ntt {
constinit const KernelTables kAvx2Kernels = ESYM_TARGET::tables();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
