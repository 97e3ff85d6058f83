// Products past the longest transform at their real size: slow and large
// (up to about 600 MB), so CI runs them once, in the Release suite (label "large").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "esym/esym.hpp"
#include "esym/tree/product_tree.hpp"
#include "reference.hpp"

namespace esym {
namespace {

// 2^24 + 3 values: three cosets, the last block of 3 factors.
constexpr std::size_t kCount = 2 * kLongestTransform + 3;

const std::vector<int>& values() {
  static const std::vector<int> made = test::random_residues(kCount);
  return made;
}

const Residues& whole_product() {
  static const Residues made = [] {
    Residues coefficients(values().begin(), values().end());
    expand_product(coefficients);
    return coefficients;
  }();
  return made;
}

TEST(Large, ProductPastTheLongestTransformAgreesAtRandomPoints) {
  ASSERT_EQ(whole_product().size(), kCount);
  for (int x : test::random_residues(3))
    EXPECT_EQ(test::monic_at(whole_product(), x), test::product_of_linear_factors_at(values(), x))
        << "at x = " << x;
}

// Truncated at 2^22 the tree's own products stay short enough; at 2^23 + 1
// the blocks are multiplied whole and the result cut.
TEST(Large, TruncatedProductsAreTheWholeOnesLowCoefficients) {
  for (std::size_t wanted : {kLongestTransform / 2, kLongestTransform + 1}) {
    Residues coefficients(values().begin(), values().end());
    expand_product(coefficients, wanted);
    ASSERT_EQ(coefficients.size(), wanted);
    EXPECT_TRUE(std::equal(coefficients.begin(), coefficients.end(), whole_product().begin()))
        << "wanted " << wanted;
  }
}

// Past 2^25 values a truncated tree could keep 2^23 coefficients, but its
// products of 2^24 would need a transform the field does not have: at
// 2^25 + 5 values and k = 5 * 10^6 the blocks are multiplied whole instead,
// and the low coefficients must be the whole product's, which agrees with
// the factors at random points.
TEST(Large, NoTruncatedProductOutgrowsTheLongestTransform) {
  const std::vector<int> many = test::random_residues(4 * kLongestTransform + 5);
  Residues whole(many.begin(), many.end());
  expand_product(whole);
  for (int x : test::random_residues(2))
    EXPECT_EQ(test::monic_at(whole, x), test::product_of_linear_factors_at(many, x))
        << "at x = " << x;
  const std::size_t wanted = 5'000'001;
  Residues low(many.begin(), many.end());
  expand_product(low, wanted);
  ASSERT_EQ(low.size(), wanted);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), whole.begin()));
}

// The low e_j alone, from the inverted values' truncated tree, are the
// whole product's: e_j is its coefficient of t^(n - j).
TEST(Large, LowElementarySymmetricValuesAreTheWholeProducts) {
  for (const std::size_t degree : {std::size_t{1000}, std::size_t{1} << 20}) {
    const std::vector<int> e = elementary_symmetric(values(), degree);
    ASSERT_EQ(e.size(), degree + 1);
    EXPECT_EQ(e[0], 1);
    for (std::size_t j = 1; j <= degree; ++j)
      ASSERT_EQ(static_cast<std::uint32_t>(e[j]), whole_product()[kCount - j]) << "e_" << j;
  }
}

// The answer the program prints, from the library's two routes.
TEST(Large, AnswerIsTheWeightedSumOfTheElementarySymmetricValues) {
  const std::int64_t k = -1;
  EXPECT_EQ(answer(values(), k), weighted_sum(elementary_symmetric(values()), k));
}

// Modulo another M, a product of halves of 2^23 factors each is past the
// longest transform and split by Karatsuba's method: the whole product at
// random points, and a truncated one as its low coefficients.
TEST(Large, OtherModuliPastTheLongestTransformAgreeAtRandomPoints) {
  using u64 = std::uint64_t;
  __extension__ typedef unsigned __int128 u128;
  const std::size_t n = (std::size_t{1} << 24) + 5;
  std::mt19937_64 rng(23);
  std::vector<int> values(n);
  for (int& x : values) x = static_cast<int>(static_cast<std::uint32_t>(rng()));
  for (const u64 m : {u64{1000000007}}) {
    const auto residue = [m](int v) {
      return v < 0 ? m - (u64{0} - static_cast<u64>(v)) % m : u64(v) % m;
    };
    const std::vector<u64> e = elementary_symmetric(values, Modulus(m));
    ASSERT_EQ(e.size(), n + 1);
    for (int trial = 0; trial < 2; ++trial) {
      const u64 x = rng() % m;
      u64 product = 1, sum = 0, power = 1;
      for (const int v : values)
        product = static_cast<u64>((product + u128{product} * residue(v) % m * x) % m);
      for (const u64 c : e) {
        sum = static_cast<u64>((sum + u128{c} * power) % m);
        power = static_cast<u64>(u128{power} * x % m);
      }
      ASSERT_EQ(sum, product) << "M = " << m << " at " << x;
    }
    const std::size_t degree = (std::size_t{1} << 23) + 1;
    const std::vector<u64> low = elementary_symmetric(values, degree, Modulus(m));
    ASSERT_TRUE(std::equal(low.begin(), low.end(), e.begin())) << "M = " << m;
    // The answer's tree truncated to 2^22 + 1 coefficients: merges of two
    // such halves, without their 1s, fill the longest transform.
    const std::int64_t k = std::int64_t{1} << 22;
    EXPECT_EQ(answer(values, k, Modulus(m)), weighted_sum(e, k, Modulus(m))) << "M = " << m;
  }
}

}  // namespace
}  // namespace esym
