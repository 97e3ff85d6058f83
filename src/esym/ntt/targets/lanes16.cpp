// The transform kernels on sixteen lanes of plain C++ (isa/simd/lanes16.hpp),
// for tests: the AVX-512 kernels' lane logic on any processor.
#include "esym/ntt/kernel_table.hpp"

#define ESYM_TARGET lanes16
#include "esym/isa/begin_baseline.hpp"
#include "esym/isa/simd/lanes16.hpp"

namespace esym::ntt::ESYM_TARGET {
template <class F>
using Vector = simd::ESYM_TARGET::Lanes16<F>;
inline constexpr TwiddleProduct kProduct = TwiddleProduct::kMontgomery;
}  // namespace esym::ntt::ESYM_TARGET

#include "esym/ntt/kernels/each_prime.hpp"

namespace esym::ntt {
constinit const KernelTables kLanes16Kernels = ESYM_TARGET::tables();
}  // namespace esym::ntt

#include "esym/isa/end.hpp"
