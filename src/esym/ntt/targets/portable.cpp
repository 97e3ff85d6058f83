// The portable transform kernels, one lane of plain C++ and the reference for the others.
#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET portable
#include "esym/isa/begin_baseline.hpp"
#include "esym/isa/simd/portable.hpp"

namespace esym::ntt::ESYM_TARGET {
using S = simd::ESYM_TARGET::Portable;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/kernels.hpp"

namespace esym::ntt {
constinit const KernelTable kPortableKernels = ESYM_TARGET::table();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"
