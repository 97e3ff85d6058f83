// A leak made on purpose, for the test of tests/isa_leak_test.sh: a function
// compiled for AVX2 outside its target's namespace, which the linker could
// take for another object's portable copy.
#include "esym/isa/isa.hpp"

#if ESYM_X86_KERNELS
#include <immintrin.h>

#define ESYM_TARGET leak
#include "esym/isa/begin_avx2.hpp"

namespace esym {
__m256i doubled(__m256i a) { return _mm256_add_epi32(a, a); }
}  // namespace esym

#include "esym/isa/end.hpp"
#endif
