// Opens the portable target region, compiled for the baseline processor;
// isa/end.hpp closes it.
//
// The rules of a target region, which keep code compiled for one instruction
// set from ever running on a processor that lacks it:
// - A file of a module's targets/ folder defines ESYM_TARGET, includes every
//   header its code needs from outside the region, then opens the region
//   with the begin header of its instruction set and includes the generic
//   code. Those headers are compiled for the baseline processor, so any copy
//   of their inline functions or templates that the linker keeps is safe to
//   run anywhere; inlined into the region's code, they take its instruction
//   set.
// - Everything defined in the region lives in a namespace named ESYM_TARGET
//   (esym::ntt::avx2, esym::simd::avx2, ...): no function compiled for one
//   set shares a symbol with one compiled for another. Generic headers open
//   that namespace themselves and refuse to compile outside a region.
// - The region is a function attribute, not a -m flag on the file, so that
//   nothing outside it is compiled for the set. tests/isa_leak_test.sh checks
//   every target's object file for that.
#include "esym/isa/region_checks.hpp"
#define ESYM_TARGET_REGION 0
