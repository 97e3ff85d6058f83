// Opens the AVX-512F target region; isa/end.hpp closes it. See
// isa/begin_portable.hpp for the rules.
#ifdef ESYM_TARGET_REGION
#error "target regions do not nest"
#endif
#ifndef ESYM_TARGET
#error "a file of targets/ defines ESYM_TARGET, the name of its namespace, first"
#endif
#define ESYM_TARGET_REGION 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,bmi,bmi2")
#endif
