/*
 * Runs number-theoretic transforms through a table of function pointers for one instruction set,
 * picked on first use and replaced by use_isa(). The transforms here only pass their arguments on
 * to that table, while roots_for() grows the twiddles they read, one table per thread. A product
 * fetches the roots, transforms both operands into bit-reversed order, multiplies slot by slot and
 * inverts, with no permutation between. Values stay lazily reduced on the way, so the last step
 * makes them residues.
 */
#include "esym/ntt.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "esym/mod.hpp"
#include "esym/montgomery.hpp"
#include "esym/ntt_kernels.hpp"

namespace esym::ntt {

namespace mg = montgomery;

namespace {

bool runs_on_this_processor(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return true;
    case Isa::kAvx2:
#if ESYM_HAVE_AVX2
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case Isa::kAvx512:
#if ESYM_HAVE_AVX512
      return __builtin_cpu_supports("avx512f");
#else
      return false;
#endif
  }
  return false;
}

const KernelTable& table_of(Isa isa) {
  switch (isa) {
#if ESYM_HAVE_AVX2
    case Isa::kAvx2:
      return kAvx2Kernels;
#endif
#if ESYM_HAVE_AVX512
    case Isa::kAvx512:
      return kAvx512Kernels;
#endif
    default:
      return kPortableKernels;
  }
}

// The supported sets come in order from portable to AVX-512, so back() is the widest, and portable
// is always among them, so the list is never empty. An ESYM_ISA naming an unknown or unsupported
// set matches nothing and falls through to that default.
Isa initial_isa() {
  const std::vector<Isa> supported = supported_isas();
  if (const char* wanted = std::getenv("ESYM_ISA")) {
    for (Isa isa : supported)
      if (std::strcmp(wanted, isa_name(isa)) == 0) return isa;
  }
  return supported.back();
}

struct Active {
  Isa isa;
  const KernelTable* kernels;
};

Active& active() {
  static Active current = [] {
    const Isa isa = initial_isa();
    return Active{isa, &table_of(isa)};
  }();
  return current;
}

const KernelTable& kernels() { return *active().kernels; }

}  // namespace

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kPortable:
      break;
  }
  return "portable";
}

std::vector<Isa> supported_isas() {
  std::vector<Isa> out;
  for (Isa isa : {Isa::kPortable, Isa::kAvx2, Isa::kAvx512})
    if (runs_on_this_processor(isa)) out.push_back(isa);
  return out;
}

Isa active_isa() { return active().isa; }

bool use_isa(Isa isa) {
  // Refusing before the assignment leaves the current set in force when the processor lacks the
  // one asked for.
  if (!runs_on_this_processor(isa)) return false;
  active() = Active{isa, &table_of(isa)};
  return true;
}

// Starts out serving lengths up to 2 and doubles until 2 * half reaches length: for length 8, half
// goes 1, 2, 4. The first pass fills slot 1 from slot 0 with a 4th root of unity, the second slots
// 2 and 3 from slots 0 and 1 with an 8th root. Existing slots keep their values, so a longer table
// still serves shorter transforms.
const RootTable& roots_for(std::size_t length) {
  thread_local RootTable table = [] {
    RootTable t;
    t.half = 1;
    t.forward.assign(1 + kTwiddlePadding, mg::to_montgomery(1));
    t.inverse.assign(1 + kTwiddlePadding, mg::to_montgomery(1));
    return t;
  }();
  // Slot 2^j + i is slot i times a primitive 2^(j+2)-th root of unity: bit
  // reversal turns the top bit 2^j into the exponent step 2^(K-1-j) of w_2M.
  while (2 * table.half < length) {
    const std::size_t half = table.half;
    const int log2_order = std::countr_zero(half) + 2;
    const u32 step = mg::to_montgomery(Pow(kPrimitiveRoot, (MOD - 1) >> log2_order));
    const u32 step_inv = mg::to_montgomery(Pow(kPrimitiveRoot, -((MOD - 1) >> log2_order)));
    table.forward.resize(2 * half + kTwiddlePadding);
    table.inverse.resize(2 * half + kTwiddlePadding);
    for (std::size_t i = 0; i < half; ++i) {
      table.forward[half + i] = mg::canonical_from_2p(mg::mul(table.forward[i], step));
      table.inverse[half + i] = mg::canonical_from_2p(mg::mul(table.inverse[i], step_inv));
    }
    table.half = 2 * half;
  }
  return table;
}

void forward(u32* a, std::size_t n, std::size_t node, const RootTable& roots) {
  kernels().forward(a, n, node, roots.forward.data(), nullptr);
}

void forward_times(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                   const u32* times) {
  kernels().forward(a, n, node, roots.forward.data(), times);
}

void inverse(u32* a, std::size_t n, std::size_t node, const RootTable& roots) {
  kernels().inverse(a, n, node, roots.inverse.data(), nullptr, 0);
}

void inverse_scaled(u32* out, const u32* source, std::size_t n, std::size_t node,
                    const RootTable& roots, u32 factor) {
  kernels().inverse(out, n, node, roots.inverse.data(), source, factor);
}

void pointwise(u32* out, const u32* a, const u32* b, std::size_t n) {
  kernels().pointwise(out, a, b, n);
}

void scale(u32* out, const u32* a, std::size_t n, u32 factor) {
  kernels().scale(out, a, n, factor);
}

void expand_leaves(u32* a, std::size_t leaves) { kernels().expand_leaves(a, leaves); }

void cyclic_convolution(u32* a, u32* b, std::size_t n) {
  const RootTable& roots = roots_for(n);
  forward(a, n, 0, roots);
  // a must already be transformed, as it is the multiplier here; b then holds the product's values
  // times 2^-32, and the inverse reads b and writes a.
  forward_times(b, n, 0, roots, a);
  // Each Montgomery product leaves a factor 2^-32 and the inverse a factor n;
  // one multiplication by 2^64 / n, on the inverse's way in, removes both.
  const u32 factor = static_cast<u32>(
      static_cast<std::uint64_t>(mg::kR2) * Pow(static_cast<int>(n), MOD - 2) % MOD);
  inverse_scaled(a, b, n, 0, roots, factor);
  for (std::size_t i = 0; i < n; ++i) a[i] = mg::canonical_from_2p(a[i]);
}

}  // namespace esym::ntt
