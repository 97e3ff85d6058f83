// The AVX-512 wrapper against the plain 16 lanes that the lanes16 kernels
// run on, operation by operation on random vectors, where the processor has
// AVX-512: so that the kernels' tests on lanes16, which run everywhere, speak
// for the AVX-512 kernels too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "esym/arith/montgomery.hpp"
#include "esym/isa/isa.hpp"

#if ESYM_X86_KERNELS
#include <immintrin.h>

#define ESYM_TARGET avx512_check
#include "esym/isa/begin_avx512.hpp"
#include "esym/isa/simd/avx512.hpp"
#include "esym/isa/simd/lanes16.hpp"

namespace esym::simd::ESYM_TARGET {
namespace {

using u32 = std::uint32_t;
using Words = std::vector<u32>;

Words words(__m512i v) {
  Words out(16);
  Avx512::store(out.data(), v);
  return out;
}
Words words(Lanes16::V v) {
  Words out(16);
  Lanes16::store(out.data(), v);
  return out;
}

// The operations on which the two differ, each named, for random a, b and c
// (c's lanes below 64, for indices and shifts).
std::vector<std::string> differences(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> found;
  for (int trial = 0; trial < 2000; ++trial) {
    u32 a[16], b[16], c[16];
    const u32 bound = trial % 2 ? montgomery::P : 4 * montgomery::P;
    for (int i = 0; i < 16; ++i) {
      a[i] = static_cast<u32>(rng() % bound);
      b[i] = static_cast<u32>(rng() % montgomery::P);
      c[i] = static_cast<u32>(rng() % 64);
    }
    const __m512i va = Avx512::load(a), vb = Avx512::load(b), vc = Avx512::load(c);
    const Lanes16::V la = Lanes16::load(a), lb = Lanes16::load(b), lc = Lanes16::load(c);
    const int bits = static_cast<int>(rng() % 34);
    const auto check = [&](const char* what, const Words& wide, const Words& plain) {
      if (wide != plain) found.push_back(std::string(what) + " in trial " + std::to_string(trial));
    };
    check("add", words(Avx512::add(va, vb)), words(Lanes16::add(la, lb)));
    check("sub", words(Avx512::sub(va, vb)), words(Lanes16::sub(la, lb)));
    check("min", words(Avx512::min(va, vb)), words(Lanes16::min(la, lb)));
    check("set1", words(Avx512::set1(a[0])), words(Lanes16::set1(a[0])));
    check("mont", words(Avx512::mont(va, vb)), words(Lanes16::mont(la, lb)));
    const u32 w = b[0], companion = montgomery::companion(w);
    check("mont_signed by a broadcast",
          words(Avx512::mont_signed(va, Avx512::set1(w), Avx512::set1(companion))),
          words(Lanes16::mont_signed(la, Lanes16::set1(w), Lanes16::set1(companion))));
    check("mont_signed by lanes", words(Avx512::mont_signed(va, vb, vc)),
          words(Lanes16::mont_signed(la, lb, lc)));
    check("lanes", words(Avx512::lanes()), words(Lanes16::lanes()));
    check("permute", words(Avx512::permute(va, vc)), words(Lanes16::permute(la, lc)));
    check("shift_right", words(Avx512::shift_right(va, bits)),
          words(Lanes16::shift_right(la, bits)));
    check("permute2", words(Avx512::permute2(va, vb, vc)), words(Lanes16::permute2(la, lb, lc)));
  }
  return found;
}

}  // namespace
}  // namespace esym::simd::ESYM_TARGET

#include "esym/isa/end.hpp"

namespace esym {
namespace {

TEST(Lanes16, DoesWhatTheAvx512WrapperDoes) {
  if (!isa::runs_here(Isa::kAvx512)) GTEST_SKIP() << "this processor has no AVX-512";
  const std::vector<std::string> found = simd::avx512_check::differences(7);
  EXPECT_TRUE(found.empty()) << found.size() << " differences, the first: " << found.front();
}

}  // namespace
}  // namespace esym
#endif
