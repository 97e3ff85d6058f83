#include "esym/mod.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "esym/arith/montgomery.hpp"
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

// Shoup's product promises a * w mod p in [0, 2p) for every 32-bit a; the
// extremes of a and w are where a wrong quotient would show.
TEST(ShoupProduct, IsTheResidueBelowTwoPForEveryOperand) {
  std::mt19937 rng(7);
  const std::uint32_t p = MOD;
  std::vector<std::uint32_t> as = {0, 1, p - 1, p, 2 * p - 1, 4 * p - 1, UINT32_MAX};
  std::vector<std::uint32_t> ws = {0, 1, 2, p / 2, p - 2, p - 1};
  for (int i = 0; i < 200; ++i) {
    as.push_back(static_cast<std::uint32_t>(rng()));
    ws.push_back(static_cast<std::uint32_t>(rng() % MOD));
  }
  for (std::uint32_t w : ws) {
    const std::uint32_t quotient = montgomery::Mod::shoup_quotient(w);
    for (std::uint32_t a : as) {
      const std::uint32_t r = montgomery::Mod::mul_shoup(a, w, quotient);
      ASSERT_LT(r, 2 * p) << a << " * " << w;
      ASSERT_EQ(r % MOD, std::uint64_t{a} * w % MOD) << a << " * " << w;
    }
  }
}

}  // namespace
}  // namespace esym
