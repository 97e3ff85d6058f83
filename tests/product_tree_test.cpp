#include "esym/tree/product_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <utility>

#include "each_isa.hpp"
#include "esym/arith/native_fields.hpp"
#include "esym/esym.hpp"
#include "esym/ntt/fft.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "reference.hpp"

namespace esym {
namespace {

// The tree on every set of kernels.
class Tree : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(Tree);

// Random values (zeros, negatives and extremes among them) with their e_0 ..
// e_n one factor at a time, made once per length and shared by the kernel
// sets.
struct WithOracle {
  std::vector<int> values;
  std::vector<int> e;
};

const WithOracle& random_with_oracle(std::size_t n) {
  static std::map<std::size_t, WithOracle> made;
  auto it = made.find(n);
  if (it == made.end()) {
    std::vector<int> values = test::random_ints(n);
    std::vector<int> e = test::naive_elementary(values);
    it = made.emplace(n, WithOracle{std::move(values), std::move(e)}).first;
  }
  return it->second;
}

Residues residues(const std::vector<int>& values) {
  Residues out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    out[i] = static_cast<std::uint32_t>(to_residue(values[i]));
  return out;
}

// Every leaf shape, and both sides of each power of two, where the tree gets
// another level and its last block is short or alone.
std::vector<std::size_t> sizes_to_check() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 2 * ntt::kLeafSize + 2; ++n) sizes.push_back(n);
  for (std::size_t p = 2 * ntt::kLeafSize; p <= 4096; p *= 2)
    for (std::size_t n : {p - 1, p, p + 1}) sizes.push_back(n);
  for (std::size_t n : {100, 1000, 3000, 5000}) sizes.push_back(n);
  return sizes;
}

TEST_P(Tree, MatchesOneFactorAtATime) {
  for (std::size_t n : sizes_to_check()) {
    const WithOracle& c = random_with_oracle(n);
    ASSERT_EQ(elementary_symmetric(c.values), c.e) << "n = " << n;
  }
}

// Asking for only the low coefficients of prod (t + a_i) truncates the tree's
// products; the coefficients it does return must be exact.
TEST_P(Tree, TruncatedProductsKeepTheLowCoefficientsExact) {
  for (std::size_t n :
       {1, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100, 255, 256, 257, 600, 1000, 2100}) {
    const WithOracle& c = random_with_oracle(n);
    for (std::size_t wanted :
         {std::size_t{1}, std::size_t{2}, kSchoolbookMaxKeep, kSchoolbookMaxKeep + 1,
          std::size_t{40}, std::size_t{100}, n / 3, n / 2, n - 1, n}) {
      Residues coefficients = residues(c.values);
      expand_product(coefficients, wanted);
      ASSERT_EQ(coefficients.size(), std::min(wanted, n));
      for (std::size_t j = 0; j < coefficients.size(); ++j)
        ASSERT_EQ(coefficients[j], static_cast<std::uint32_t>(c.e[n - j]))
            << "n = " << n << ", wanted " << wanted << ", j = " << j;
    }
  }
}

TEST(ElementarySymmetric, AllEqualValuesGiveBinomials) {
  // (1 + 2t)^3 = 1 + 6t + 12t^2 + 8t^3
  EXPECT_EQ(elementary_symmetric(std::vector<int>{2, 2, 2}), (std::vector<int>{1, 6, 12, 8}));
  EXPECT_EQ(elementary_symmetric(std::vector<int>{}), (std::vector<int>{1}));
}

// The longest product of one transform, long enough that the transforms recurse past the cache
// block and split over the threads, checked without a quadratic oracle: the
// expanded product must agree with prod (x + a_i) at random points x.
TEST_P(Tree, LongestTransformAgreesAtRandomPoints) {
  const std::vector<int> values = test::random_residues(kLongestTransform - 1);
  Residues coefficients(values.begin(), values.end());
  expand_product(coefficients);
  ASSERT_EQ(coefficients.size(), values.size());
  for (int x : test::random_residues(3))
    EXPECT_EQ(test::monic_at(coefficients, x), test::product_of_linear_factors_at(values, x))
        << "at x = " << x;
}

// Past the longest transform, blocks of that many factors meet on cosets, and
// past the cosets, halves of the values meet by long_product. Short limits
// bring both within reach of the one-factor-at-a-time oracle: blocks of 64
// factors, cosets up to 1000 coefficients. The sizes fill the last block or
// miss it by one, or fill the cosets exactly; the truncations stay in the
// tree (2 * keep up to 64), or take the blocks and cut the result. With
// transforms up to 512 and no memory to spare beyond 12 bytes a value, the
// products just past a power of two, or of a multiple of 512, take blocks of
// 256, 128 or 64 factors instead.
TEST_P(Tree, BlocksOnCosetsAndHalvesMatchOneFactorAtATime) {
  struct Case {
    ProductLimits limits;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {{.transform = 64, .coset_product = 1000},
       {65, 127, 128, 129, 640, 641, 999, 1000, 1001, 2500}},
      {{.transform = 512, .coset_product = 3000, .spare_words = 0},
       {257, 300, 513, 600, 1025, 1100, 1537, 2100, 3000}},
  };
  for (const Case& c : cases) {
    for (std::size_t threads : {1, 16}) {
      parallel::set_threads(threads);
      for (std::size_t n : c.sizes) {
        const WithOracle& o = random_with_oracle(n);
        for (std::size_t wanted : {std::size_t{1}, std::size_t{32}, std::size_t{33}, n - 1, n}) {
          Residues coefficients = residues(o.values);
          expand_product(coefficients, wanted, c.limits);
          ASSERT_EQ(coefficients.size(), std::min(wanted, n));
          for (std::size_t j = 0; j < coefficients.size(); ++j)
            ASSERT_EQ(coefficients[j], static_cast<std::uint32_t>(o.e[n - j]))
                << "n = " << n << ", wanted " << wanted << ", transforms up to "
                << c.limits.transform << ", " << threads << " threads, j = " << j;
        }
      }
    }
  }
}

// The native primes besides MOD take the same blocks, cosets and halves, each
// with its own generator for the cosets' points; short limits again, against
// the monic product one factor at a time modulo the prime.
TEST_P(Tree, BlocksOnCosetsAndHalvesModuloTheOtherNativePrimes) {
  using u64 = std::uint64_t;
  const ProductLimits limits{.transform = 64, .coset_product = 1000};
  std::mt19937_64 rng(21);
  for (std::size_t prime = 1; prime < kTransformPrimes.size(); ++prime) {
    if (!is_native(prime)) continue;
    const u64 p = kTransformPrimes[prime];
    for (std::size_t n : {100, 641, 1000, 1001, 2500}) {
      Residues values(n);
      for (std::uint32_t& a : values) a = static_cast<std::uint32_t>(rng() % p);
      // c = prod (t + a_i), low coefficients first, the leading 1 last.
      std::vector<u64> c{1};
      for (const std::uint32_t a : values) {
        c.push_back(0);
        for (std::size_t j = c.size() - 1; j > 0; --j) c[j] = (c[j - 1] + c[j] * a) % p;
        c[0] = c[0] * a % p;
      }
      for (std::size_t threads : {1, 16}) {
        parallel::set_threads(threads);
        for (std::size_t wanted : {std::size_t{1}, std::size_t{33}, n}) {
          Residues coefficients = values;
          expand_product(coefficients, wanted, limits, prime);
          ASSERT_EQ(coefficients.size(), std::min(wanted, n));
          for (std::size_t j = 0; j < coefficients.size(); ++j)
            ASSERT_EQ(coefficients[j], c[j]) << "p = " << p << ", n = " << n << ", wanted "
                                             << wanted << ", " << threads << " threads, j = " << j;
        }
      }
    }
  }
  parallel::set_threads(0);
}

// The memory a whole product takes stays within 12 bytes a value and 16 MiB,
// just past powers of two and multiples of 2^23 too, up to the field's last
// coset.
TEST(ProductBytes, WholeProductsStayWithinTwelveBytesAValue) {
  for (std::size_t n : {std::size_t{1} << 20, (std::size_t{1} << 22) + 1, kLongestTransform - 1,
                        kLongestTransform + 1, std::size_t{10'000'000}, 2 * kLongestTransform + 3,
                        std::size_t{100'000'000}, kLongestCosetProduct})
    for (std::size_t threads : {1, 16})
      EXPECT_LE(product_bytes(n, n, threads), 12 * n + (std::size_t{16} << 20))
          << "n = " << n << ", " << threads << " threads";
}

// With the field's own limits: a tree truncated to keep coefficients forms
// products of 2 * keep, so it is used only where those fit the longest
// transform (and keep is at most an eighth of the padded length); past that
// the product is formed whole, in blocks. Each row sits on one side of a
// boundary.
TEST(ProductPlan, TruncatesOnlyWhereTheProductsFitTheLongestTransform) {
  constexpr std::size_t T = kLongestTransform;
  struct Row {
    std::size_t n, wanted;
    ProductMethod method;
    std::size_t keep;
  };
  const Row rows[] = {
      // n = 2^25 + 5: keep 2^22 is truncated, 2^23 (k = 5 * 10^6) is not.
      {4 * T + 5, T / 2, ProductMethod::kTree, T / 2},
      {4 * T + 5, T / 2 + 1, ProductMethod::kBlocks, 8 * T},
      {4 * T + 5, 5'000'001, ProductMethod::kBlocks, 8 * T},
      {8 * T + 1, T / 2, ProductMethod::kTree, T / 2},
      {8 * T + 1, T, ProductMethod::kBlocks, 16 * T},
      // Past the last coset, halves.
      {kLongestCosetProduct + 1, T / 2, ProductMethod::kTree, T / 2},
      {kLongestCosetProduct + 1, T + 1, ProductMethod::kHalves,
       std::bit_ceil(kLongestCosetProduct)},
      // The eighth of the padded length, within one transform.
      {T, T / 8, ProductMethod::kTree, T / 8},
      {T, T / 8 + 1, ProductMethod::kTree, T},
      {2 * T, T / 4, ProductMethod::kTree, T / 4},
      {2 * T, T / 4 + 1, ProductMethod::kBlocks, 2 * T},
  };
  for (const Row& row : rows) {
    const ProductPlan plan = product_plan(row.n, row.wanted);
    EXPECT_EQ(plan.method, row.method) << "n = " << row.n << ", wanted " << row.wanted;
    EXPECT_EQ(plan.keep, row.keep) << "n = " << row.n << ", wanted " << row.wanted;
  }
  // 167772161 has 20 cosets of 2^23 where MOD has 119: past them, halves.
  const std::size_t small = 7;
  ASSERT_EQ(kTransformPrimes[small], 167772161u);
  for (const auto& [n, method] :
       {std::pair{20 * T, ProductMethod::kBlocks}, std::pair{20 * T + 1, ProductMethod::kHalves}}) {
    EXPECT_EQ(product_plan(n, n, {}, small).method, method) << "n = " << n;
    EXPECT_EQ(product_plan(n, n).method, ProductMethod::kBlocks) << "n = " << n;
    EXPECT_GT(product_bytes(n, n, 1, small), 0u);
  }
  // No plan asks for a transform the field does not have.
  for (std::size_t n = 1; n <= std::size_t{1} << 31; n = n * 3 / 2 + 1)
    for (std::size_t wanted : {std::size_t{1}, n / 9, n / 8, n / 3, n}) {
      const ProductPlan plan = product_plan(n, wanted);
      if (plan.method == ProductMethod::kTree) {
        EXPECT_LE(plan.keep < n ? 2 * plan.keep : plan.keep, T) << n << ", " << wanted;
      } else if (plan.method == ProductMethod::kBlocks) {
        EXPECT_LE(plan.base, T) << n << ", " << wanted;
      }
    }
}

// Above the chunks, pairs fewer than the threads merge with every transform
// in pieces, all pairs side by side (ntt::pieces_for): at 2^18 + 5 the blocks
// of 2^17 are two pairs, the second a lone block, each transform in 4 pieces
// on 16 threads; at 5 * 2^17 + 3 three pairs and a short block; at 2^19 - 1
// the root's transforms take two shared double stages (16 pieces) on 16 and
// 64 threads. Every thread count must give what one thread gives, and that
// the product at random points.
TEST_P(Tree, SplitMergesMatchOneThread) {
  for (std::size_t n :
       {(std::size_t{1} << 18) + 5, 5 * (std::size_t{1} << 17) + 3, (std::size_t{1} << 19) - 1}) {
    const std::vector<int> values = test::random_residues(n);
    const Residues input(values.begin(), values.end());
    parallel::set_threads(1);
    Residues one = input;
    expand_product(one);
    for (int x : test::random_residues(2))
      ASSERT_EQ(test::monic_at(one, x), test::product_of_linear_factors_at(values, x))
          << "n = " << n << ", at x = " << x;
    for (std::size_t threads : {2, 3, 16, 64}) {
      parallel::set_threads(threads);
      Residues split = input;
      expand_product(split);
      ASSERT_EQ(split, one) << "n = " << n << ", " << threads << " threads";
    }
  }
  parallel::set_threads(0);
}

}  // namespace
}  // namespace esym
