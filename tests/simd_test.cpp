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
  _mm512_storeu_si512(out.data(), v);
  return out;
}
// Lanes16<F>::V, for any F.
Words words(const auto& v) { return Words(v.lane, v.lane + 16); }

// The operations on which the two differ, each named, for random a, b and c
// (c's lanes below 64, for indices and shifts).
template <class F>
std::vector<std::string> differences(std::uint64_t seed) {
  using Wide = Avx512<F>;
  using Plain = Lanes16<F>;
  std::mt19937_64 rng(seed);
  std::vector<std::string> found;
  for (int trial = 0; trial < 2000; ++trial) {
    u32 a[16], b[16], c[16];
    const u32 bound = trial % 2 ? F::P : 4 * F::P;
    for (int i = 0; i < 16; ++i) {
      a[i] = static_cast<u32>(rng() % bound);
      b[i] = static_cast<u32>(rng() % F::P);
      c[i] = static_cast<u32>(rng() % 64);
    }
    const __m512i va = Wide::load(a), vb = Wide::load(b), vc = Wide::load(c);
    const typename Plain::V la = Plain::load(a), lb = Plain::load(b), lc = Plain::load(c);
    const int bits = static_cast<int>(rng() % 34);
    const auto check = [&](const char* what, const Words& wide, const Words& plain) {
      if (wide != plain) found.push_back(std::string(what) + " in trial " + std::to_string(trial));
    };
    check("add", words(Wide::add(va, vb)), words(Plain::add(la, lb)));
    check("sub", words(Wide::sub(va, vb)), words(Plain::sub(la, lb)));
    check("min", words(Wide::min(va, vb)), words(Plain::min(la, lb)));
    check("set1", words(Wide::set1(a[0])), words(Plain::set1(a[0])));
    check("mont", words(Wide::mont(va, vb)), words(Plain::mont(la, lb)));
    const u32 w = b[0], companion = F::companion(w);
    check("mont_signed by a broadcast",
          words(Wide::mont_signed(va, Wide::set1(w), Wide::set1(companion))),
          words(Plain::mont_signed(la, Plain::set1(w), Plain::set1(companion))));
    check("mont_signed by lanes", words(Wide::mont_signed(va, vb, vc)),
          words(Plain::mont_signed(la, lb, lc)));
    check("lanes", words(Wide::lanes()), words(Plain::lanes()));
    check("permute", words(Wide::permute(va, vc)), words(Plain::permute(la, lc)));
    check("shift_right", words(Wide::shift_right(va, bits)), words(Plain::shift_right(la, bits)));
    check("permute2", words(Wide::permute2(va, vb, vc)), words(Plain::permute2(la, lb, lc)));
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
  // MOD's field and another transform prime's.
  for (const auto& found : {simd::avx512_check::differences<montgomery::Mod>(7),
                            simd::avx512_check::differences<montgomery::Field<880803841>>(8)})
    EXPECT_TRUE(found.empty()) << found.size() << " differences, the first: " << found.front();
}

}  // namespace
}  // namespace esym
#endif
