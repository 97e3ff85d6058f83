// Products, e_j and the answer modulo other M, against an exact oracle: the
// plain product of the factors (1 + a_i t) in 128-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "each_isa.hpp"
#include "esym/esym.hpp"
#include "esym/modulus/product.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// Tiny primes and composites, primes with a transform of their own, the
// common primes, both sides of 2^32, and the largest: every word size and
// every count of transform primes from 2 to 6.
const u64 kModuli[] = {2,
                       3,
                       5,
                       7,
                       6,
                       65537,
                       167772161,
                       469762049,
                       754974721,
                       1000000007,
                       (u64{1} << 31) - 1,
                       (u64{1} << 32) - 5,
                       u64{1} << 32,
                       (u64{1} << 61) - 1,
                       u64{1} << 61,
                       4611686018427387847,  // the largest prime below 2^62
                       1000000000};

// The floor residue of v modulo m.
u64 residue(std::int64_t v, u64 m) {
  const u64 magnitude = v < 0 ? u64{0} - static_cast<u64>(v) : static_cast<u64>(v);
  const u64 r = magnitude % m;
  return v < 0 && r != 0 ? m - r : r;
}

// e_0 .. e_n of prod (1 + a_i t) mod m, one factor at a time.
std::vector<u64> plain_elementary(const std::vector<int>& values, u64 m) {
  std::vector<u64> e{1 % m};
  for (int v : values) {
    const u64 a = residue(v, m);
    e.push_back(0);
    for (std::size_t j = e.size() - 1; j > 0; --j)
      e[j] = static_cast<u64>((e[j] + u128{e[j - 1]} * a) % m);
  }
  return e;
}

u64 power(u64 b, u64 x, u64 m) {
  u64 r = 1 % m;
  for (; x != 0; x >>= 1, b = static_cast<u64>(u128{b} * b % m))
    if (x & 1) r = static_cast<u64>(u128{r} * b % m);
  return r;
}

// The inverse of a unit x modulo m, by Euler's theorem with phi(m) found by
// trial division (the moduli above are prime or have small factors).
u64 inverse(u64 x, u64 m) {
  u64 phi = m, rest = m;
  for (u64 d = 2; d <= 1000 && d * d <= rest; ++d)
    if (rest % d == 0) {
      phi = phi / d * (d - 1);
      while (rest % d == 0) rest /= d;
    }
  if (rest > 1) phi = phi / rest * (rest - 1);  // rest is prime here
  return power(x, phi - 1, m);
}

// The answer by its definition, or nothing when n has no inverse modulo m.
std::optional<u64> plain_answer(const std::vector<int>& values, std::int64_t k, u64 m) {
  const std::size_t n = values.size();
  const std::vector<u64> e = plain_elementary(values, m);
  const u64 n_residue = n % m;
  if (n_residue != 0 && std::gcd(n_residue, m) != 1) return std::nullopt;
  const u64 inv_n = n_residue == 0 ? 0 : inverse(n_residue, m);
  u64 sum = 0, c = 1 % m;
  for (std::size_t j = 0; j <= n; ++j) {
    if (j > 0)
      c = static_cast<u64>(u128{c} * residue(static_cast<std::int64_t>(j) - 1 - k, m) % m * inv_n %
                           m);
    sum = static_cast<u64>((sum + u128{c} * e[n - j]) % m);
  }
  return (e[n] + m - sum) % m;
}

std::vector<int> random_values(std::size_t n, std::mt19937_64& rng) {
  std::vector<int> v(n);
  for (int& x : v) {
    switch (rng() % 4) {
      case 0:
        x = static_cast<int>(rng() % 11) - 5;  // zeros, small, negative
        break;
      default:
        x = static_cast<int>(static_cast<std::uint32_t>(rng()));
    }
  }
  return v;
}

// Sizes on both sides of the schoolbook's reach (merges of 32 factors) and
// of the transforms above it, partial last nodes included.
const std::size_t kSizes[] = {1, 2, 3, 31, 32, 33, 63, 64, 65, 100, 129, 700, 1025, 2500};

TEST(Modulus, ElementaryMatchesThePlainProduct) {
  std::mt19937_64 rng(11);
  for (const u64 m : kModuli) {
    for (const std::size_t n : kSizes) {
      const std::vector<int> values = random_values(n, rng);
      const std::vector<u64> expected = plain_elementary(values, m);
      ASSERT_EQ(elementary_symmetric(values, Modulus(m)), expected) << "M = " << m << ", n = " << n;
      for (const std::size_t degree : {std::size_t{0}, std::size_t{1}, n / 3, n - 1, n + 5}) {
        const std::vector<u64> low = elementary_symmetric(values, degree, Modulus(m));
        ASSERT_EQ(low, std::vector<u64>(
                           expected.begin(),
                           expected.begin() + static_cast<std::ptrdiff_t>(std::min(degree, n) + 1)))
            << "M = " << m << ", n = " << n << ", degree " << degree;
      }
    }
  }
}

TEST(Modulus, AnswerMatchesTheDefinition) {
  std::mt19937_64 rng(12);
  for (const u64 m : kModuli) {
    for (const std::size_t n : kSizes) {
      const std::vector<int> values = random_values(n, rng);
      const auto big = static_cast<std::int64_t>(n);
      for (const std::int64_t k :
           {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, big, big + 3,
            static_cast<std::int64_t>(static_cast<std::int32_t>(rng()))}) {
        const std::optional<u64> expected = plain_answer(values, k, m);
        if (!expected.has_value()) {
          EXPECT_THROW(answer(values, k, Modulus(m)), std::domain_error) << m << " " << n;
          continue;
        }
        ASSERT_EQ(answer(values, k, Modulus(m)), *expected)
            << "M = " << m << ", n = " << n << ", k = " << k;
        std::vector<std::int64_t> e;
        for (const u64 x : plain_elementary(values, m)) e.push_back(static_cast<std::int64_t>(x));
        ASSERT_EQ(weighted_sum(e, k, Modulus(m)), *expected) << "M = " << m << ", n = " << n;
      }
    }
  }
}

// n >= M for the tiny moduli: factors repeat, and M | n makes 1/n = 0.
TEST(Modulus, CountsThatMDividesOrSharesAFactorWith) {
  struct Case {
    std::size_t n;
    u64 m;
    std::string refusal;  // empty: the answer is 0
  };
  const Case cases[] = {
      {7, 7, ""},
      {12, 6, ""},
      {1000, 2, ""},
      {6, 4, "n = 6 is not invertible modulo 4: gcd(n, M) = 2"},
      {10, 1000000000, "n = 10 is not invertible modulo 1000000000: gcd(n, M) = 10"},
      {12, u64{1} << 32, "n = 12 is not invertible modulo 4294967296: gcd(n, M) = 4"},
      {9, 6, "n = 9 is not invertible modulo 6: gcd(n, M) = 3"},
  };
  std::mt19937_64 rng(13);
  for (const Case& c : cases) {
    const std::vector<int> values = random_values(c.n, rng);
    if (c.refusal.empty()) {
      EXPECT_EQ(answer(values, 5, Modulus(c.m)), 0u) << c.n << " " << c.m;
      continue;
    }
    try {
      answer(values, 5, Modulus(c.m));
      ADD_FAILURE() << "no refusal for n = " << c.n << ", M = " << c.m;
    } catch (const std::domain_error& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    // e_0 .. e_n need no division.
    EXPECT_EQ(elementary_symmetric(values, Modulus(c.m)), plain_elementary(values, c.m));
  }
}

TEST(Modulus, RefusesModuliOutOfRange) {
  for (const u64 m : {u64{0}, u64{1}, u64{1} << 62, ~u64{0}})
    EXPECT_THROW(Modulus{m}, std::invalid_argument) << m;
  EXPECT_NO_THROW(Modulus{(u64{1} << 62) - 1});
}

// The count of primes at the edges where one more is needed: the exact
// coefficients reach terms * (M - 1)^2, which must stay below the product.
TEST(Modulus, PrimesNeededAtTheirEdges) {
  struct Case {
    u64 m;
    std::size_t terms, primes;
  };
  const Case cases[] = {
      {7, 1 << 20, 1},
      {65537, 1 << 23, 2},
      {(u64{1} << 31) - 1, 1 << 23, 3},
      {u64{1} << 32, 42782880, 3},
      {u64{1} << 32, 42782881, 4},
      {(u64{1} << 61) - 1, 72384121, 5},
      {(u64{1} << 61) - 1, 72384122, 6},
      {4611686018427387847, std::size_t{1} << 30, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modulus::primes_needed(c.m, c.terms), c.primes) << c.m << ", " << c.terms;
}

class ModulusOnEachIsa : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(ModulusOnEachIsa);

// Every kernel set and thread count, on merges long enough to split their
// transforms over the threads.
TEST_P(ModulusOnEachIsa, SameOnEveryKernelSetAndThreadCount) {
  std::mt19937_64 rng(14);
  for (const u64 m : {u64{1000000007}, (u64{1} << 61) - 1}) {
    const std::vector<int> values = random_values(3000, rng);
    const std::vector<u64> expected = plain_elementary(values, m);
    for (const std::size_t threads : {1, 4}) {
      parallel::set_threads(threads);
      ASSERT_EQ(elementary_symmetric(values, Modulus(m)), expected) << m << ", " << threads;
    }
  }
}

// The primes with transforms of their own take MOD's tree: past its chunks
// and with its transforms split over the threads, the whole product at
// random points, and the answer, whole and truncated, against the sum over it.
TEST_P(ModulusOnEachIsa, TransformPrimesTakeTheTreeOfMod) {
  std::mt19937_64 rng(15);
  const std::vector<int> values = random_values((std::size_t{1} << 18) + 3, rng);
  for (const u64 m : {u64{167772161}, u64{469762049}, u64{754974721}}) {
    for (const std::size_t threads : {1, 4}) {
      parallel::set_threads(threads);
      const std::vector<u64> e = elementary_symmetric(values, Modulus(m));
      for (int trial = 0; trial < 2; ++trial) {
        const u64 x = rng() % m;
        u64 product = 1, sum = 0, power = 1;
        for (const int v : values)
          product = static_cast<u64>((product + u128{product} * residue(v, m) % m * x) % m);
        for (const u64 c : e) {
          sum = static_cast<u64>((sum + u128{c} * power) % m);
          power = static_cast<u64>(u128{power} * x % m);
        }
        ASSERT_EQ(sum, product) << "M = " << m << ", " << threads << " threads, at " << x;
      }
      std::vector<std::int64_t> signed_e(e.begin(), e.end());
      for (const std::int64_t k : {std::int64_t{-1}, std::int64_t{1000}})
        ASSERT_EQ(answer(values, k, Modulus(m)), weighted_sum(signed_e, k, Modulus(m)))
            << "M = " << m << ", k = " << k << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace esym
