// The vector fold of 64-bit residues to words modulo a transform prime,
// against exact arithmetic, on each set of kernels that has one.
#include "esym/modulus/tree_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "each_isa.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/isa/isa.hpp"

namespace esym {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kResidueBound = u64{1} << 62;
constexpr u32 kUntouched = 0xDEADBEEF;

// Residues below 2^62 where a step could carry or miss a reduction: each
// word at its ends and at the split of x into h 2^30 + l, multiples of p and
// their neighbours up to the top, the largest residues modulo M near 2^62,
// and random ones.
std::vector<u64> residues_to_try(u32 p, std::mt19937_64& rng) {
  std::vector<u64> xs;
  for (const u64 high : {u64{0}, u64{1}, u64{3}, u64{4}, u64{1} << 28, (u64{1} << 30) - 1})
    for (const u64 low : {u64{0}, u64{1}, u64{p} - 1, u64{p}, 2 * u64{p}, 4 * u64{p} - 1,
                          (u64{1} << 30) - 1, u64{1} << 30, u64{0xffffffff}})
      xs.push_back(high << 32 | low);
  const u64 top = (kResidueBound - 1) / p;  // the largest multiple of p below 2^62, over p
  for (const u64 k : {u64{1}, u64{2}, u64{1} << 32, top - 1, top})
    for (const u64 x : {k * p - 1, k * p, k * p + 1})
      if (x < kResidueBound) xs.push_back(x);
  for (const u64 x : {kResidueBound - 1, kResidueBound - 2, u64{4611686018427387847} - 1})
    xs.push_back(x);
  for (int i = 0; i < 64; ++i) xs.push_back(rng() % kResidueBound);
  return xs;
}

class Fold : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(Fold);

// Every residue at every lane position, every length up to three vectors
// past the table (every tail) and every alignment of the residues: in
// [0, 4p), congruent modulo p, the count the whole vectors hold, and nothing
// written past it.
TEST_P(Fold, WordsAreBelowFourPAndCongruent) {
  const Isa isa = GetParam();
  const modulus::FoldToPrime fold = modulus::fold_to_prime_kernel();
  ASSERT_EQ(fold != nullptr, isa != Isa::kPortable && isa != Isa::kLanes16);
  if (fold == nullptr) GTEST_SKIP() << "no vector fold for " << isa::name(isa);
  const std::size_t width = isa == Isa::kAvx512 ? 16 : 8;
  std::mt19937_64 rng(31);
  for (std::size_t prime = 0; prime < kCrtPrimes; ++prime) {
    const u32 p = kTransformPrimes[prime];
    const modulus::PrimeFold c(p);
    const std::vector<u64> xs = residues_to_try(p, rng);
    // The first n residues of the table from `shift` on, cyclically, from
    // `offset` words into a buffer: the loads' every alignment.
    const auto check = [&](std::size_t shift, std::size_t n, std::size_t offset) {
      std::vector<u64> buffer(offset + n);
      u64* const from = buffer.data() + offset;
      for (std::size_t i = 0; i < n; ++i) from[i] = xs[(i + shift) % xs.size()];
      std::vector<u32> to(n + 1, kUntouched);
      const std::size_t done = fold(from, n, to.data(), c);
      ASSERT_EQ(done, n / width * width) << "p " << p << ", length " << n;
      for (std::size_t i = 0; i < done; ++i) {
        ASSERT_LT(to[i], 4 * u64{p}) << "p " << p << ", x " << from[i] << ", lane " << i;
        ASSERT_EQ(to[i] % p, from[i] % p) << "p " << p << ", x " << from[i] << ", lane " << i;
      }
      ASSERT_TRUE(std::all_of(to.begin() + static_cast<std::ptrdiff_t>(done), to.end(),
                              [](u32 w) { return w == kUntouched; }))
          << "p " << p << ", length " << n << ", offset " << offset;
    };
    for (std::size_t offset = 0; offset < 8; ++offset)
      for (std::size_t n = 0; n <= xs.size() + 3 * width; ++n)
        ASSERT_NO_FATAL_FAILURE(check(0, n, offset));
    for (std::size_t shift = 1; shift < width; ++shift)
      ASSERT_NO_FATAL_FAILURE(check(shift, xs.size(), 0));
  }
}

}  // namespace
}  // namespace esym
