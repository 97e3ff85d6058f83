// The library's calls for the data its users hold: 64-bit values, the low
// coefficients alone, many k over one e.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "esym/esym.hpp"
#include "reference.hpp"

namespace esym {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// The floor residue in 128 bits, apart from the library's own reduction.
__extension__ using i128 = __int128;
int floor_residue(i128 v) {
  const i128 r = v % MOD;
  return static_cast<int>(r < 0 ? r + MOD : r);
}

template <class T>
std::vector<int> residues_128(const std::vector<T>& values) {
  std::vector<int> out(values.size());
  std::transform(values.begin(), values.end(), out.begin(), [](T v) { return floor_residue(v); });
  return out;
}

// Values no int holds, each reduced on its own: the calls on them agree with
// the definition on their residues.
TEST(Library, TakesSigned64BitValuesExactly) {
  constexpr i64 kMin = std::numeric_limits<i64>::min(), kMax = std::numeric_limits<i64>::max();
  const std::vector<std::vector<i64>> inputs = {
      {(i64{1} << 32) + 5, 3},  // a cut to 32 bits reads 5, 3
      {kMin, kMax, -1, 0},
      {i64{MOD}, -i64{MOD}, i64{MOD} * MOD, -(i64{MOD} * MOD) - 1},
      {kMin + 1, i64{1} << 62, -(i64{1} << 40) + 7, 123456789012345},
  };
  EXPECT_EQ(answer(inputs[0], 2), 801112068);
  for (const std::vector<i64>& values : inputs) {
    const std::vector<int> residues = residues_128(values);
    EXPECT_EQ(elementary_symmetric(values), test::naive_elementary(residues)) << values[0];
    for (const i64 k : {i64{0}, i64{1}, i64{2}, i64{7}, i64{-1}})
      EXPECT_EQ(answer(values, k), test::naive_answer(residues, k)) << values[0] << ", k " << k;
  }
}

TEST(Library, TakesUnsigned64BitValuesExactly) {
  constexpr u64 kMax = std::numeric_limits<u64>::max();
  const std::vector<std::vector<u64>> inputs = {
      {kMax, kMax - 1, u64{1} << 63, (u64{1} << 63) - 1},  // above, at and below 2^63
      {(u64{1} << 32) + 5, 3, 0},
      {u64{MOD} - 1, u64{MOD}, u64{MOD} + 1, u64{MOD} * MOD},
  };
  for (const std::vector<u64>& values : inputs) {
    const std::vector<int> residues = residues_128(values);
    EXPECT_EQ(elementary_symmetric(values), test::naive_elementary(residues)) << values[0];
    const std::vector<int> e = test::naive_elementary(residues);
    EXPECT_EQ(elementary_symmetric(values, 2), std::vector<int>(e.begin(), e.begin() + 3));
    for (const i64 k : {i64{1}, i64{3}, i64{-2}})
      EXPECT_EQ(answer(values, k), test::naive_answer(residues, k)) << values[0] << ", k " << k;
  }
}

// e_0 .. e_n as 64-bit values of either sign weigh as their residues do.
TEST(Library, WeighsE64AsItsResidues) {
  const std::vector<int> e = test::random_residues(40);
  std::vector<i64> shifted;
  std::vector<u64> unsigned_shifted;
  for (std::size_t i = 0; i < e.size(); ++i) {
    shifted.push_back(e[i] + (i % 2 == 0 ? -1 : 3) * i64{MOD} * 1000003);
    unsigned_shifted.push_back(static_cast<u64>(e[i]) + u64{MOD} * (u64{1} << 33));
  }
  for (const i64 k : {i64{5}, i64{39}, i64{40}, i64{-1}}) {
    EXPECT_EQ(weighted_sum(shifted, k), test::naive_weighted_sum(e, k)) << k;
    EXPECT_EQ(weighted_sum(unsigned_shifted, k), test::naive_weighted_sum(e, k)) << k;
  }
}

// The low coefficients alone, by the truncated tree, at and around the
// degrees where it changes method (schoolbook products up to 32 coefficients,
// truncation once the kept ones are an eighth of the tree), with zeros among
// the values, only zeros, and more zeros than the degree leaves room for.
TEST(Library, LowCoefficientsMatchTheWholeProduct) {
  std::vector<int> many_zeros = test::random_ints(3000);
  for (std::size_t i = 0; i < many_zeros.size(); i += 2) many_zeros[i] = 0;
  const std::vector<std::vector<int>> inputs = {{5},
                                                {0},
                                                {0, 0, 0},
                                                {3, 0, 0, 2},
                                                test::random_ints(100),
                                                test::random_ints(3000),
                                                many_zeros,
                                                test::random_residues(5000)};
  for (const std::vector<int>& values : inputs) {
    const std::vector<int> whole = test::naive_elementary(values);
    const std::size_t n = values.size();
    for (const std::size_t degree :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{31}, std::size_t{32},
          std::size_t{33}, std::size_t{100}, std::size_t{255}, std::size_t{1000}, n / 2, n - 1, n,
          n + 1, std::numeric_limits<std::size_t>::max()}) {
      const std::size_t d = std::min(degree, n);
      const std::vector<int> expected(whole.begin(), whole.begin() + static_cast<long>(d) + 1);
      EXPECT_EQ(elementary_symmetric(values, degree), expected) << "n " << n << ", D " << degree;
    }
  }
}

// Many k against one k at a time, long sums (split over the threads) and
// short ones (side by side) mixed, in the order given.
TEST(Library, ManyKAgreeWithOneAtATime) {
  const std::size_t n = 3 * (std::size_t{1} << 16) + 7;
  const std::vector<int> e = test::random_residues(n + 1);
  const std::vector<i64> ks = {1'000'000'000,
                               0,
                               1,
                               2,
                               -1,
                               100'000,
                               65536,
                               65537,
                               12345,
                               i64{MOD} + 3,
                               -5,
                               7,
                               7,
                               std::numeric_limits<i64>::min()};
  const std::vector<int> sums = weighted_sums(e, ks);
  ASSERT_EQ(sums.size(), ks.size());
  for (std::size_t i = 0; i < ks.size(); ++i)
    EXPECT_EQ(sums[i], weighted_sum(e, ks[i])) << "k = " << ks[i];
  EXPECT_EQ(weighted_sums(e, std::vector<i64>{}), std::vector<int>{});
  const std::vector<i64> e64(e.begin(), e.end());
  EXPECT_EQ(weighted_sums(e64, ks), sums);
}

TEST(Library, RefusesCountsOutsideTheRange) {
  const std::vector<i64> none;
  const std::vector<i64> one = {1};
  const std::vector<i64> ks = {1};
  EXPECT_THROW(answer(none, 1), std::invalid_argument);
  EXPECT_THROW(answer(std::vector<u64>{}, 1), std::invalid_argument);
  EXPECT_THROW(weighted_sum(one, 1), std::invalid_argument);
  EXPECT_THROW(weighted_sums(std::vector<int>{1}, ks), std::invalid_argument);
  EXPECT_THROW(weighted_sums(none, ks), std::invalid_argument);
  // n = 0: the empty product, as for the whole e.
  EXPECT_EQ(elementary_symmetric(none), std::vector<int>{1});
  EXPECT_EQ(elementary_symmetric(none, 5), std::vector<int>{1});
}

}  // namespace
}  // namespace esym
