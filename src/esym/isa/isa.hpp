// Which instruction sets the kernels are built for, which of them this
// processor runs, and which one is in use: the one place that decides, for
// the transforms and the reader alike.
//
// Code for an instruction set lives in a `targets/` folder of its module, one
// file per kernel set, in a target region: between isa/begin_<set>.hpp and
// isa/end.hpp. Each module keeps a table of entry points per set and asks
// active() which to call. The rules of a region, which keep code compiled for
// one instruction set from ever running on a processor that lacks it:
// - A file of targets/ defines ESYM_TARGET, includes every header its code
//   needs from outside the region, then opens the region with the begin
//   header of its instruction set and includes the generic code. Those
//   headers are compiled for the baseline processor, so any copy of their
//   inline functions or templates that the linker keeps is safe to run
//   anywhere; inlined into the region's code, they take its instruction set.
// - Everything defined in the region lives in a namespace named ESYM_TARGET
//   (esym::ntt::avx2, esym::simd::avx2, ...): no function compiled for one
//   set shares a symbol with one compiled for another. Generic headers open
//   that namespace themselves and refuse to compile outside a region.
// - The region is a function attribute, not a -m flag on the file, so that
//   nothing outside it is compiled for the set. tests/isa_leak_test.sh checks
//   every target's object file and the includes of every region.
#pragma once

#include <string>
#include <vector>

// Whether this build has the x86-64 kernel sets (AVX2, AVX-512): decided here
// from the compiler's target, for the library, its targets/ files and the
// tests alike.
#if defined(__x86_64__)
#define ESYM_X86_KERNELS 1
#else
#define ESYM_X86_KERNELS 0
#endif

namespace esym {

// The kernels come in one version per instruction set, two for AVX2 (by how
// they multiply by twiddles: "avx2", "avx2-shoup"); the fastest one the
// processor supports is used, unless the environment variable ESYM_ISA names
// another ("portable", "avx2", "avx2-shoup", "avx512"). The AVX2 sets also
// use BMI and BMI2, and run only where those are reported too. kLanes16, the
// AVX-512 kernels' lane logic in plain C++, is for tests: it runs anywhere,
// but is no choice of ESYM_ISA's and not among supported().
enum class Isa { kPortable, kAvx2, kAvx2Shoup, kAvx512, kLanes16 };

namespace isa {

const char* name(Isa isa);
// Whether this build has kernels for the set and this processor runs them.
bool runs_here(Isa isa);
// Those that run here, kPortable first.
std::vector<Isa> supported();
// Their names, "portable, avx2, avx2-shoup, avx512" where all run.
std::string supported_names();
// supported() and kLanes16: every set the tests run here.
std::vector<Isa> testable();

// What ESYM_ISA asks for: the set it names, or the best supported one when it
// is unset or empty; `refused` is its value when it names none of
// supported(), else null. The kernels start as `isa`. Allocates nothing.
struct Request {
  Isa isa;
  const char* refused;
};
Request request() noexcept;

// The set in use. The first call may come inside a loop body, on any thread:
// it allocates nothing and cannot throw.
Isa active() noexcept;
// Switches every module's kernels, for tests and benchmarks; not while a
// kernel runs. Returns false, changing nothing, when the set does not run here.
bool use(Isa isa);

}  // namespace isa
}  // namespace esym
