#include "esym/mod.hpp"

#include <gtest/gtest.h>

#include "reference.hpp"

namespace esym {
namespace {

TEST(Pow, KnownValues) {
  struct Case {
    std::int64_t base, exponent;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 1},  // x^0 is 1, also for 0
      {12345, 0, 1},
      {0, MOD - 2, 0},  // the "inverse" of 0 is 0
      {2, MOD - 2, (MOD + 1) / 2},
      {3, (MOD - 1) / 2, MOD - 1},  // 3 is a non-residue
      {MOD + 2, 10, 1024},          // the base is reduced first
      {-1, 3, MOD - 1},             // a negative base is its floor residue
      {INT32_MIN, 1, to_residue(INT32_MIN)},
      {2, -1, (MOD + 1) / 2},  // a negative exponent raises the inverse
      {0, -5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pow(c.base, c.exponent), c.expected) << c.base << "^" << c.exponent;
}

TEST(Pow, InverseTimesValueIsOne) {
  for (int x : test::random_residues(1000)) {
    if (x == 0) continue;
    EXPECT_EQ(test::mul_mod(x, Pow(x, MOD - 2)), 1) << x;
  }
  EXPECT_EQ(test::mul_mod(MOD - 1, Pow(MOD - 1, MOD - 2)), 1);
}

TEST(ToResidue, IsTheFloorResidue) {
  EXPECT_EQ(to_residue(-1), MOD - 1);
  EXPECT_EQ(to_residue(-MOD), 0);
  EXPECT_EQ(to_residue(MOD), 0);
  EXPECT_EQ(to_residue(2 * std::int64_t{MOD} + 5), 5);
  EXPECT_EQ(to_residue(INT32_MAX), INT32_MAX - 2 * MOD);
}

}  // namespace
}  // namespace esym
