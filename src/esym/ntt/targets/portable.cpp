// The portable transform kernels, one lane of plain C++ and the reference for the others.
#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET portable
#include "esym/isa/begin_baseline.hpp"
#include "esym/isa/simd/portable.hpp"

namespace esym::ntt::ESYM_TARGET {
template <class F>
using Vector = simd::ESYM_TARGET::Portable<F>;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/each_prime.hpp"

namespace esym::ntt {
constinit const KernelTables kPortableKernels = ESYM_TARGET::tables();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"
