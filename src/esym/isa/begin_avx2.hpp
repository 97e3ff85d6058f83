// Opens the AVX2 target region, with BMI and BMI2 (isa/ runs it only where
// all three are reported); isa/end.hpp closes it. See isa/isa.hpp
// for the rules.
#include "esym/isa/region_checks.hpp"
#define ESYM_TARGET_REGION 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
