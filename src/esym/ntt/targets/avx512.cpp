// The AVX-512F transform kernels.
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include "esym/ntt/kernel_table.hpp"

// Names the namespace of these kernels and of their vector type, so they stay distinct from the
// other targets' instantiations.
#define ESYM_TARGET avx512
#include "esym/isa/begin_avx512.hpp"
#include "esym/isa/simd/avx512.hpp"

namespace esym::ntt::ESYM_TARGET {
template <class F>
using Vector = simd::ESYM_TARGET::Avx512<F>;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/each_prime.hpp"

namespace esym::ntt {
// constinit forces compile-time initialisation, so filling this table runs no start-up code, which
// might use AVX-512 on a processor without it.
constinit const KernelTables kAvx512Kernels = ESYM_TARGET::tables();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
