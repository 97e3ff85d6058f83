#include "esym/product_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "esym/esym.hpp"
#include "esym/input.hpp"
#include "esym/ntt.hpp"
#include "reference.hpp"

namespace esym {
namespace {

std::vector<std::size_t> sizes_to_check() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 2 * ntt::kLeafSize + 2; ++n) sizes.push_back(n);  // every leaf shape
  for (std::size_t p = 2 * ntt::kLeafSize; p <= 4096; p *= 2)
    for (std::size_t n : {p - 1, p, p + 1}) sizes.push_back(n);
  for (std::size_t n : {100, 1000, 3000, 5000}) sizes.push_back(n);
  return sizes;
}

TEST(ElementarySymmetric, MatchesOneFactorAtATime) {
  for (std::size_t n : sizes_to_check()) {
    const std::vector<int> values = test::random_ints(n);
    ASSERT_EQ(elementary_symmetric(values), test::naive_elementary(values)) << "n = " << n;
  }
}

// Asking for only the low coefficients of prod (t + a_i) truncates the tree's
// products; the coefficients it does return must be exact.
TEST(ExpandProduct, TruncatedProductsKeepTheLowCoefficientsExact) {
  for (std::size_t n : {17, 40, 100, 600, 2100}) {
    const std::vector<int> values = test::random_ints(n);
    const std::vector<int> e = test::naive_elementary(values);
    for (std::size_t wanted : {std::size_t{1}, std::size_t{2}, kSchoolbookMaxKeep,
                               kSchoolbookMaxKeep + 1, std::size_t{100}, n / 2, n - 1, n}) {
      std::vector<std::uint32_t> coefficients;
      for (int v : values) coefficients.push_back(static_cast<std::uint32_t>(to_residue(v)));
      expand_product(coefficients, wanted);
      ASSERT_EQ(coefficients.size(), std::min(wanted, n));
      for (std::size_t j = 0; j < coefficients.size(); ++j)
        ASSERT_EQ(coefficients[j], static_cast<std::uint32_t>(e[n - j]))
            << "n = " << n << ", wanted " << wanted << ", j = " << j;
    }
  }
}

TEST(ElementarySymmetric, AllEqualValuesGiveBinomials) {
  // (1 + 2t)^3 = 1 + 6t + 12t^2 + 8t^3
  EXPECT_EQ(elementary_symmetric(std::vector<int>{2, 2, 2}), (std::vector<int>{1, 6, 12, 8}));
  EXPECT_EQ(elementary_symmetric(std::vector<int>{}), (std::vector<int>{1}));
}

// The largest input, checked without a quadratic oracle: the expanded product
// must agree with prod (x + a_i) at random points x.
TEST(ExpandProduct, LargestInputAgreesAtRandomPoints) {
  const std::vector<int> values = test::random_residues(kMaxCount);
  std::vector<std::uint32_t> coefficients(values.begin(), values.end());
  expand_product(coefficients);
  ASSERT_EQ(coefficients.size(), values.size());
  for (int x : test::random_residues(4))
    EXPECT_EQ(test::monic_at(coefficients, x), test::product_of_linear_factors_at(values, x))
        << "at x = " << x;
}

}  // namespace
}  // namespace esym
