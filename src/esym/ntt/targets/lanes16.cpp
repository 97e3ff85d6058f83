// The transform kernels on sixteen lanes of plain C++ (isa/simd/lanes16.hpp),
// for tests: the AVX-512 kernels' lane logic on any processor.
#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET lanes16
#include "esym/isa/begin_baseline.hpp"
#include "esym/isa/simd/lanes16.hpp"

namespace esym::ntt::ESYM_TARGET {
using S = simd::ESYM_TARGET::Lanes16;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/kernels.hpp"

namespace esym::ntt {
constinit const KernelTable kLanes16Kernels = ESYM_TARGET::table();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"
