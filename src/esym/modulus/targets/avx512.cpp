// The recombination modulo three transform primes with AVX-512F,
// sixteen coefficients at a time (modulus/crt_kernels.hpp).
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/crt_kernels.hpp"

#define ESYM_TARGET avx512
#include "esym/isa/begin_avx512.hpp"
#include "esym/isa/simd/avx512.hpp"

namespace esym::modulus::ESYM_TARGET {
// The wrapper's field goes unused: the recombination takes no Montgomery products.
using S = simd::ESYM_TARGET::Avx512<montgomery::Mod>;
}  // namespace esym::modulus::ESYM_TARGET

#include "esym/modulus/kernels/combine3.hpp"

namespace esym::modulus {
constinit const Combine3 kAvx512Combine3 = &ESYM_TARGET::combine3;
}  // namespace esym::modulus

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
