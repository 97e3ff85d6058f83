#include "esym/tree/answer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "esym/esym.hpp"
#include "esym/ntt/fft.hpp"
#include "reference.hpp"

namespace esym {
namespace {

struct Case {
  std::int64_t k;
  std::vector<int> values;
  int expected;
};

TEST(Answer, KnownCases) {
  const int inv9 = Pow(9, MOD - 2);
  const Case cases[] = {
      {5, {3}, 5},  // n = 1: k mod MOD, whatever the value
      {MOD + 7, {123}, 7},
      {0, {4, 5, 6}, 0},    // k = 0 gives 0
      {MOD, {4, 5, 6}, 0},  // and so does k = MOD
      {1, {2, 4}, 3},
      {1, {MOD + 2, 4}, 3},  // values count modulo MOD
      {1, {1, 2}, (MOD + 3) / 2},
      {1, {3, 3, 3}, 9},
      {2, {1, 2, 3}, 6},
      {5, {3, 3, 3}, static_cast<int>(test::mul_mod(245, inv9))},
      {2, {5, 0, 5, 1, 5}, 34},
      {2, {1, 5, 5, 0, 5}, 34},  // the order of the values does not matter
      {3, {0, 0, 0, 7, 7, 7, 7}, 42},
      {-1, {-2, -4}, static_cast<int>(test::naive_answer(std::vector<int>{-2, -4}, -1))},
      // only zeros: the product is t^n, nothing left to multiply
      {3, {0, 0, 0}, static_cast<int>(test::naive_answer(std::vector<int>{0, 0, 0}, 3))},
      {1, {0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.values, c.k), c.expected) << "k = " << c.k << ", n = " << c.values.size();
  }
}

TEST(Answer, MatchesTheDefinitionOnRandomInputs) {
  std::uniform_int_distribution<int> any_k(INT32_MIN, INT32_MAX);
  for (std::size_t n : {1, 2, 3, 5, 16, 17, 31, 32, 33, 64, 65, 100, 257, 600}) {
    const std::vector<int> values = test::random_ints(n);
    // k below n (most weights vanish), around n, and anything at all
    for (std::int64_t k : {std::int64_t{0}, std::int64_t{1}, static_cast<std::int64_t>(n / 2),
                           static_cast<std::int64_t>(n), static_cast<std::int64_t>(n + 1),
                           std::int64_t{-3}, std::int64_t{any_k(test::rng())}})
      ASSERT_EQ(answer(values, k), test::naive_answer(values, k)) << "n = " << n << ", k = " << k;
  }
}

TEST(WeightedSum, AgreesWithTheWholeComputation) {
  const std::vector<int> values = test::random_ints(50);
  EXPECT_EQ(weighted_sum(elementary_symmetric(values), 77), answer(values, 77));
}

// Long sums are split into blocks of 2^16 terms, summed on the threads and
// joined; the weights vanish past j = k, inside a block or at its end.
TEST(WeightedSum, LongSumsMatchTheDefinition) {
  const std::size_t n = 3 * (std::size_t{1} << 16) + 7;
  const std::vector<int> e = test::random_residues(n + 1);
  for (std::int64_t k : {std::int64_t{1'000'000'000}, std::int64_t{100'000}, std::int64_t{2} << 16,
                         std::int64_t{-5}})
    EXPECT_EQ(weighted_sum(e, k), test::naive_weighted_sum(e, k)) << "k = " << k;
}

// Counts of MOD and beyond, too many values for a test, reach the sum alone:
// n's residue sets the weights, and when MOD divides n its inverse is 0, so
// every weight past c_0 vanishes and the answer is 0 whatever the values.
TEST(WeightedSum, CountsPastTheModulusUseTheirResidue) {
  for (std::int64_t n : {std::int64_t{MOD}, std::int64_t{2} * MOD, std::int64_t{MOD} + 1,
                         std::int64_t{MOD} + 12345, std::int64_t{INT32_MAX}}) {
    for (std::int64_t k : {std::int64_t{5}, std::int64_t{40}, std::int64_t{MOD} + 3}) {
      const std::vector<int> reversed =
          test::random_residues(static_cast<std::size_t>(to_residue(k)) + 1);
      const std::vector<std::uint32_t> low(reversed.begin(), reversed.end());
      const int sum = weighted_sum_of_reversed(low, 0, static_cast<std::size_t>(n), 1, k);
      EXPECT_EQ(sum, test::naive_weighted_sum_with_count(reversed, n, k))
          << "n = " << n << ", k = " << k;
      if (n % MOD == 0) {
        EXPECT_EQ(sum, 0) << "n = " << n << ", k = " << k;
      }
    }
  }
}

// Zero values are dropped before the tree and come back as a shift of the
// coefficients, which must line up with the blocks of the sum.
TEST(Answer, ManyZeroValuesShiftTheCoefficients) {
  std::vector<int> values = test::random_ints(200'000);
  for (std::size_t i = 0; i < values.size(); i += 3) values[i] = 0;
  for (std::int64_t k : {std::int64_t{1'000'000'000}, std::int64_t{150'000}})
    EXPECT_EQ(answer(values, k), weighted_sum(elementary_symmetric(values), k)) << "k = " << k;
}

TEST(Answer, RefusesCountsOutsideTheRange) {
  EXPECT_THROW(answer(std::vector<int>{}, 1), std::invalid_argument);
  EXPECT_THROW(weighted_sum(std::vector<int>{1}, 1), std::invalid_argument);
  EXPECT_THROW(weighted_sum(std::vector<int>{}, 1), std::invalid_argument);
}

// At the longest single transform the answer must not depend on the order of
// the values, nor on k beyond its residue.
TEST(Answer, LongInputIsInvariantUnderShuffleAndShiftOfK) {
  std::vector<int> values = test::random_ints(kLongestTransform - 1);
  const std::int64_t k = 1'000'000'000;
  const int first = answer(values, k);
  std::shuffle(values.begin(), values.end(), test::rng());
  EXPECT_EQ(answer(values, k - MOD), first);
}

}  // namespace
}  // namespace esym
