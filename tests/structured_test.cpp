// Inputs built to meet the tree's edges, where random values never go: blocks
// of exactly a leaf or a chunk whose product is 0, -1 or -2, so that the
// constant term a block's spectrum wraps onto is 1, 0 or p - 1; values that
// are all equal, or cancel in pairs; zeros on block edges. Each is checked
// against prod (x + a_i) at random points, and every truncation against the
// low coefficients of the whole product.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "each_isa.hpp"
#include "esym/arith/mod.hpp"
#include "esym/esym.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/product_tree.hpp"
#include "reference.hpp"

namespace esym {
namespace {

using u32 = std::uint32_t;
using Values = std::vector<u32>;  // residues

constexpr std::size_t kLeaf = ntt::kLeafSize;
constexpr u32 kMinusOne = MOD - 1;
constexpr u32 kMinusTwo = MOD - 2;

u32 random_nonzero() {
  std::uniform_int_distribution<u32> dist(1, MOD - 1);
  return dist(test::rng());
}

u32 times(u32 a, u32 b) { return static_cast<u32>(std::uint64_t{a} * b % MOD); }

// Random nonzero residues in which every whole aligned block of `block`
// values multiplies to `product`.
Values blocks_with_product(std::size_t n, std::size_t block, u32 product) {
  Values v(n);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t end = std::min(n, start + block);
    u32 so_far = 1;
    for (std::size_t i = start; i < end; ++i) so_far = times(so_far, v[i] = random_nonzero());
    if (end - start == block) {
      so_far = times(so_far, static_cast<u32>(Pow(v[end - 1], MOD - 2)));
      v[end - 1] = times(product, static_cast<u32>(Pow(so_far, MOD - 2)));
    }
  }
  return v;
}

// Block edges: of the first leaves, of the smallest and the largest chunk.
constexpr std::size_t kEdges[] = {0,         kLeaf - 1,          kLeaf,          2 * kLeaf - 1,
                                  2 * kLeaf, kSmallestChunk - 1, kSmallestChunk, kChunk - 1,
                                  kChunk};

// The longest size a pattern of blocks shorter than a chunk is checked at;
// the others go on to the longest sizes.
constexpr std::size_t kShort = 4097;
constexpr std::size_t kAny = ~std::size_t{0};

struct Pattern {
  const char* name;
  std::size_t block;    // the pattern's blocks, or 1 when it has none
  std::size_t longest;  // the longest size it is checked at
  Values (*make)(std::size_t n);
};

const Pattern kPatterns[] = {
    {"all 1", 1, kShort, [](std::size_t n) { return Values(n, 1); }},
    {"all p - 1", 1, kAny, [](std::size_t n) { return Values(n, kMinusOne); }},
    {"all equal", 1, kShort, [](std::size_t n) { return Values(n, 123456789); }},
    {"x and -x alternating", 1, kShort,
     [](std::size_t n) {
       Values v(n);
       for (std::size_t i = 0; i < n; ++i) v[i] = i % 2 == 0 ? 987654 : MOD - 987654;
       return v;
     }},
    {"one p - 1 among 1s", 1, kAny,
     [](std::size_t n) {
       Values v(n, 1);
       v[n / 2] = kMinusOne;
       return v;
     }},
    {"leaves of product -1", kLeaf, kShort,
     [](std::size_t n) { return blocks_with_product(n, kLeaf, kMinusOne); }},
    {"leaves of product -2", kLeaf, kShort,
     [](std::size_t n) { return blocks_with_product(n, kLeaf, kMinusTwo); }},
    {"pairs of leaves of product -1", 2 * kLeaf, kShort,
     [](std::size_t n) { return blocks_with_product(n, 2 * kLeaf, kMinusOne); }},
    {"smallest chunks of product -1", kSmallestChunk, kAny,
     [](std::size_t n) { return blocks_with_product(n, kSmallestChunk, kMinusOne); }},
    {"chunks of product -1", kChunk, kAny,
     [](std::size_t n) { return blocks_with_product(n, kChunk, kMinusOne); }},
    {"chunks of product -2", kChunk, kAny,
     [](std::size_t n) { return blocks_with_product(n, kChunk, kMinusTwo); }},
    {"zeros on block edges", 1, kAny,
     [](std::size_t n) {
       Values v = blocks_with_product(n, n, 1);
       for (std::size_t i : kEdges)
         if (i < n) v[i] = 0;
       v[n - 1] = 0;
       return v;
     }},
};

// Around the leaf, the smallest and the largest chunk, and the length from
// which transforms split over the threads (ntt::kSplitFrom): at 2^17 the
// root, a whole block, turns into coefficients by a split transform; at
// 2^17 + 1 blocks of 2^17 merge by split transforms.
constexpr std::size_t kSizes[] = {
    kLeaf - 1,  kLeaf,  kLeaf + 1,  2 * kLeaf,       2 * kLeaf + 1,      256, 4095, 4096, kShort,
    kChunk - 1, kChunk, kChunk + 1, ntt::kSplitFrom, ntt::kSplitFrom + 1};

// Kept coefficients equal to a block, so that the blocks of the pattern are
// the ones turned into coefficients; 1 and kLeaf take the paths without
// transforms. Beyond kShort, only the chunks.
constexpr std::size_t kWanted[] = {1, kLeaf, 2 * kLeaf, kSmallestChunk, kChunk};

Values expanded(const Values& values, std::size_t wanted) {
  Residues c(values.begin(), values.end());
  expand_product(c, wanted);
  return {c.begin(), c.end()};
}

std::int64_t product_at(const Values& values, std::int64_t x) {
  std::int64_t y = 1;
  for (u32 a : values) y = test::mul_mod(y, x + a);
  return y;
}

class Structured : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(Structured);

// The thread counts that change how the tree runs at length n: one thread
// (chunks of up to kChunk, no transform split) and 16 (chunks down to the
// smallest, transforms in 4 pieces); the chunks are alike for short lengths,
// and one thread does not split the long ones.
std::vector<std::size_t> thread_counts_for(std::size_t n) {
  if (n <= kSmallestChunk) return {1};
  if (n >= ntt::kSplitFrom) return {16};
  return {1, 16};
}

TEST_P(Structured, ProductsOfStructuredInputs) {
  for (const Pattern& pattern : kPatterns) {
    for (std::size_t n : kSizes) {
      if (pattern.block > n || n > pattern.longest) continue;
      const Values values = pattern.make(n);
      std::vector<u32> whole;  // from the first thread count, checked at random points
      for (std::size_t threads : thread_counts_for(n)) {
        parallel::set_threads(threads);
        const std::string where = std::string(pattern.name) + ", n = " + std::to_string(n) + ", " +
                                  std::to_string(threads) + " threads";
        if (whole.empty()) {
          whole = expanded(values, n);
          ASSERT_EQ(whole.size(), n);
          for (int x : test::random_residues(2))
            ASSERT_EQ(test::monic_at(whole, x), product_at(values, x)) << where << ", at x = " << x;
        } else {
          ASSERT_EQ(expanded(values, n), whole) << where;
        }
        for (std::size_t wanted : kWanted) {
          if (wanted >= n || (n > kShort && wanted < kSmallestChunk)) continue;
          const std::vector<u32> low(whole.begin(),
                                     whole.begin() + static_cast<std::ptrdiff_t>(wanted));
          ASSERT_EQ(expanded(values, wanted), low) << where << ", wanted " << wanted;
        }
      }
    }
  }
}

// Zeros are dropped before the tree multiplies, so blocks line up with what
// is left. Each case builds `nonzero` values whose aligned blocks of `block`
// multiply to `product`, puts values = 0 (mod p) at `zeros_at` of the
// result, and asks for k such that exactly the low `block` coefficients are
// kept: the blocks are the ones turned into coefficients, with the wrapped
// constant term 0 (product -1) or p - 1 (product -2).
TEST_P(Structured, AnswerWhenWholeBlocksTurnIntoCoefficients) {
  struct Case {
    std::size_t nonzero, block;
    u32 product;
    std::vector<std::size_t> zeros_at;
  };
  const Case cases[] = {
      {256, 2 * kLeaf, kMinusOne, {}},
      {256, 2 * kLeaf, kMinusOne, {0, 2 * kLeaf, 2 * kLeaf + 1, 256}},
      {256, 2 * kLeaf, kMinusTwo, {kLeaf}},
      {300, 4 * kLeaf, kMinusOne, {4 * kLeaf - 1}},
      {kSmallestChunk + 100, kSmallestChunk, kMinusOne, {0, kSmallestChunk}},
      {2 * kSmallestChunk, kSmallestChunk, kMinusTwo, {1}},
  };
  const int zero_forms[] = {0, MOD, -MOD, 2 * MOD};
  for (const Case& c : cases) {
    const Values nonzero = blocks_with_product(c.nonzero, c.block, c.product);
    std::vector<int> values(nonzero.begin(), nonzero.end());
    for (std::size_t i = 0; i < c.zeros_at.size(); ++i)
      values.insert(values.begin() + static_cast<std::ptrdiff_t>(c.zeros_at[i]), zero_forms[i % 4]);
    const std::vector<int> e = test::naive_elementary(values);
    const auto zeros = static_cast<std::int64_t>(c.zeros_at.size());
    const auto block = static_cast<std::int64_t>(c.block);
    // kept coefficients: the block, the block and one more, and all of them
    for (std::int64_t k :
         {block - 1 + zeros, block + zeros, static_cast<std::int64_t>(values.size())})
      ASSERT_EQ(answer(values, k), test::naive_weighted_sum(e, k))
          << "n = " << values.size() << ", blocks of " << c.block << " of product " << c.product
          << ", " << zeros << " zeros, k = " << k;
  }
}

}  // namespace
}  // namespace esym
