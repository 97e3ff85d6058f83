// Closes the target region that an isa/begin_<set>.hpp opened.
#ifndef ESYM_TARGET_REGION
#error "no target region is open"
#endif
#if ESYM_TARGET_REGION
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#undef ESYM_TARGET_REGION
#undef ESYM_TARGET
