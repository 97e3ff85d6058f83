// esym modulo other M against FLINT's product of linear factors, on a million
// values: every coefficient of the whole product and of truncated ones.
#include <flint/nmod_poly.h>
#include <flint/nmod_vec.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "esym/esym.hpp"
#include "reference.hpp"

namespace esym {
namespace {

// 2^20 + 3: the tree's last node is short, and its merges long enough to be
// shared out to the threads.
constexpr std::size_t kCount = (std::size_t{1} << 20) + 3;

const std::vector<int>& values() {
  static const std::vector<int> made = test::random_ints(kCount);
  return made;
}

std::uint64_t floor_residue(int a, std::uint64_t m) {
  const auto magnitude = static_cast<std::uint64_t>(a < 0 ? -std::int64_t{a} : a) % m;
  return a < 0 && magnitude != 0 ? m - magnitude : magnitude;
}

// The coefficients of prod (x + a_i) modulo m, that of x^j at j: FLINT's
// product of (x - r_i) for the roots r_i = -a_i.
std::vector<std::uint64_t> flint_product(std::span<const int> a, std::uint64_t m) {
  const auto n = static_cast<slong>(a.size());
  mp_ptr roots = _nmod_vec_init(n);
  for (slong i = 0; i < n; ++i) {
    const std::uint64_t residue = floor_residue(a[static_cast<std::size_t>(i)], m);
    roots[i] = residue == 0 ? 0 : m - residue;
  }
  nmod_poly_t product;
  nmod_poly_init(product, m);
  nmod_poly_product_roots_nmod_vec(product, roots, n);
  std::vector<std::uint64_t> coefficients(a.size() + 1);
  for (slong j = 0; j <= n; ++j)
    coefficients[static_cast<std::size_t>(j)] = nmod_poly_get_coeff_ui(product, j);
  nmod_poly_clear(product);
  _nmod_vec_clear(roots);
  return coefficients;
}

// The first j where e_j is not the coefficient of x^(n-j) of the product,
// for the e_j that e holds; nothing when all agree.
std::optional<std::size_t> first_disagreement(std::span<const std::uint64_t> e,
                                              std::span<const std::uint64_t> product) {
  const std::size_t n = product.size() - 1;
  for (std::size_t j = 0; j < e.size(); ++j)
    if (e[j] != product[n - j]) return j;
  return std::nullopt;
}

std::string describe(std::span<const std::uint64_t> e, std::span<const std::uint64_t> product,
                     std::optional<std::size_t> j) {
  if (!j) return "all agree";
  return "e_" + std::to_string(*j) + " = " + std::to_string(e[*j]) + ", FLINT's " +
         std::to_string(product[product.size() - 1 - *j]);
}

struct Case {
  const char* name;
  std::uint64_t modulus;
};

// For the test names that ctest lists.
void PrintTo(const Case& c, std::ostream* out) { *out << "M = " << c.modulus; }

// Three primes' worth of transforms below 2^31, five near 2^61, a composite
// whose residues fill 32 bits, and a prime with transforms of its own (whole
// and truncated products by the tree that MOD's takes).
constexpr Case kCases[] = {
    {"Prime1e9Plus7", 1'000'000'007},
    {"TransformPrime167772161", 167772161},
    {"Mersenne61", (std::uint64_t{1} << 61) - 1},
    {"TwoTo32", std::uint64_t{1} << 32},
};

class FlintDifferential : public testing::TestWithParam<Case> {};

// One test a modulus: FLINT's product is the costly part, and each test runs
// in a process of its own.
TEST_P(FlintDifferential, WholeAndTruncatedProductsAgreeWithFlint) {
  const Modulus m(GetParam().modulus);
  const std::vector<std::uint64_t> product = flint_product(values(), m.value());
  ASSERT_EQ(product[kCount], 1u);

  const std::vector<std::uint64_t> whole = elementary_symmetric(values(), m);
  ASSERT_EQ(whole.size(), kCount + 1);
  const std::optional<std::size_t> differs = first_disagreement(whole, product);
  EXPECT_FALSE(differs) << "whole product: " << describe(whole, product, differs);

  for (const std::size_t degree : {std::size_t{1000}, (std::size_t{1} << 19) + 1}) {
    const std::vector<std::uint64_t> low = elementary_symmetric(values(), degree, m);
    ASSERT_EQ(low.size(), degree + 1);
    const std::optional<std::size_t> low_differs = first_disagreement(low, product);
    EXPECT_FALSE(low_differs) << "e_0 .. e_" << degree << ": "
                              << describe(low, product, low_differs);
  }
}

INSTANTIATE_TEST_SUITE_P(Moduli, FlintDifferential, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The threads share out whole merges at the bottom of the tree and the
// transforms and passes of single merges at its top; with many threads the
// top merges run their primes' transforms side by side, each split into
// pieces. Four and sixteen threads must give what one does, whole and
// truncated, modulo three primes and modulo five.
TEST(FlintDifferentialThreads, ManyThreadsGiveWhatOneDoes) {
  const std::size_t degree = (std::size_t{1} << 19) + 1;
  for (const std::uint64_t modulus : {std::uint64_t{1000000007}, (std::uint64_t{1} << 61) - 1}) {
    const Modulus m(modulus);
    set_threads(1);
    const std::vector<std::uint64_t> whole = elementary_symmetric(values(), m);
    const std::vector<std::uint64_t> low = elementary_symmetric(values(), degree, m);
    for (const std::size_t threads : {4, 16}) {
      set_threads(threads);
      // Compared whole: a million coefficients are too many to print.
      EXPECT_TRUE(elementary_symmetric(values(), m) == whole)
          << "M = " << modulus << ", " << threads << " threads";
      EXPECT_TRUE(elementary_symmetric(values(), degree, m) == low)
          << "M = " << modulus << ", " << threads << " threads";
    }
  }
  set_threads(0);
}

}  // namespace
}  // namespace esym
