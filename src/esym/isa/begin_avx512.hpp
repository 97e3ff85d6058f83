// Opens the AVX-512F target region; isa/end.hpp closes it. See
// isa/isa.hpp for the rules.
#include "esym/isa/region_checks.hpp"
#define ESYM_TARGET_REGION 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,bmi,bmi2")
#endif
