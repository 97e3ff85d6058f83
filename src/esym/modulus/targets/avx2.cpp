// The kernels of the products modulo M with AVX2, eight lanes at a time: the
// recombinations modulo the transform primes (modulus/crt_kernels.hpp), the
// leaves and the words modulo a prime (modulus/tree_kernels.hpp).
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "esym/arith/mod_arith.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/crt_kernels.hpp"
#include "esym/modulus/tree_kernels.hpp"

#define ESYM_TARGET avx2
#include "esym/isa/begin_avx2.hpp"
#include "esym/isa/simd/avx2.hpp"

namespace esym::modulus::ESYM_TARGET {
// The wrapper's field goes unused: these kernels take no Montgomery products.
using S = simd::ESYM_TARGET::Avx2<montgomery::Mod>;
}  // namespace esym::modulus::ESYM_TARGET

#include "esym/modulus/kernels/combine3.hpp"
#include "esym/modulus/kernels/combine_wide.hpp"
#include "esym/modulus/kernels/fold.hpp"
#include "esym/modulus/kernels/leaves.hpp"

namespace esym::modulus {
constinit const Combine3 kAvx2Combine3 = &ESYM_TARGET::combine3;
constinit const ExpandLeaves kAvx2ExpandLeaves = &ESYM_TARGET::expand_leaves;
constinit const FoldToPrime kAvx2FoldToPrime = &ESYM_TARGET::fold_to_prime;
constinit const CombineWide kAvx2CombineWide = {&ESYM_TARGET::combine_wide<std::uint32_t>,
                                                &ESYM_TARGET::combine_wide<std::uint64_t>};
}  // namespace esym::modulus

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
