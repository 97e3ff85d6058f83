#include "esym/fft.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "esym/mod.hpp"
#include "reference.hpp"

namespace esym {
namespace {

using Poly = std::vector<int>;

Poly product(Poly a, const Poly& b) {
  FFT::mult(a, b);
  return a;
}

TEST(Mult, SmallKnownProducts) {
  EXPECT_EQ(product({1, 1}, {1, 2}), (Poly{1, 3, 2}));
  EXPECT_EQ(product({1, 3, 2}, {1, 3}), (Poly{1, 6, 11, 6}));
  EXPECT_EQ(product({MOD - 1}, {MOD - 1}), (Poly{1}));
  EXPECT_EQ(product({5}, {}), Poly{});  // an empty operand is the zero polynomial
  EXPECT_EQ(product({}, {5}), Poly{});
  EXPECT_EQ(product({-1, MOD + 3}, {1}), (Poly{MOD - 1, 3}));  // operands are reduced
}

TEST(Mult, LeavesTheSecondOperandAlone) {
  Poly a = {1, 1};
  const Poly b = {1, 2};
  FFT::mult(a, b);
  EXPECT_EQ(b, (Poly{1, 2}));
}

// Lengths on both sides of the schoolbook cut-over and around powers of two,
// where the transform length changes.
TEST(Mult, MatchesSchoolbookProduct) {
  const std::size_t cut = FFT::kSchoolbookMaxShorter;
  const std::pair<std::size_t, std::size_t> shapes[] = {
      {1, 1},         {1, 700},           {2, 3},       {cut, cut},   {cut, cut + 1},
      {cut + 1, cut}, {cut + 1, cut + 1}, {63, 65},     {64, 64},     {64, 65},
      {65, 64},       {127, 129},         {128, 129},   {255, 257},   {256, 256},
      {300, 1000},    {1023, 1025},       {1024, 1024}, {1025, 1024}, {2000, 40},
  };
  for (auto [la, lb] : shapes) {
    const Poly a = test::random_residues(la);
    const Poly b = test::random_residues(lb);
    ASSERT_EQ(product(a, b), test::naive_product(a, b)) << la << " x " << lb;
    ASSERT_EQ(product(b, a), test::naive_product(a, b)) << lb << " x " << la;
  }
}

TEST(Mult, SquaresInPlaceWhenBothOperandsAreOneObject) {
  Poly a = test::random_residues(100);
  const Poly expected = test::naive_product(a, a);
  FFT::mult(a, a);
  EXPECT_EQ(a, expected);
}

TEST(Mult, AShortProductAfterALongOneIsUnaffected) {
  const Poly a = test::random_residues(40), b = test::random_residues(50);
  const Poly first = product(a, b);
  product(test::random_residues(5000), test::random_residues(6000));
  EXPECT_EQ(product(a, b), first);
}

std::int64_t evaluate(const Poly& p, std::int64_t x) {
  std::int64_t y = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) y = (y * x + *it) % MOD;
  return y;
}

// 2^22 + 2^22 - 1 = 2^23 - 1 coefficients, the longest transform; one
// coefficient more, which needs a second coset; and a short operand times a
// long one, which is folded onto the transform's length.
TEST(Mult, ProductsAroundTheLongestTransformAgreeAtRandomPoints) {
  const std::size_t half = FFT::kMaxLength / 2;
  struct Case {
    std::size_t a, b;
  };
  for (const Case& c : {Case{half, half}, Case{half + 1, half}, Case{FFT::kMaxLength + 5, 40}}) {
    const Poly a = test::random_residues(c.a), b = test::random_residues(c.b);
    const Poly p = product(a, b);
    ASSERT_EQ(p.size(), c.a + c.b - 1);
    for (int x : test::random_residues(2))
      EXPECT_EQ(evaluate(p, x), test::mul_mod(evaluate(a, x), evaluate(b, x)))
          << c.a << " x " << c.b << " at x = " << x;
  }
}

// sum_j a[j] w^(i j) with w the n-th root of unity 3^((MOD-1)/n), or its inverse.
Poly naive_dft(const Poly& a, int type) {
  const auto n = static_cast<std::int64_t>(a.size());
  const std::int64_t w = Pow(kPrimitiveRoot, (type == -1 ? std::int64_t{-1} : 1) * (MOD - 1) / n);
  Poly out(a.size());
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < n; ++j) sum = (sum + test::mul_mod(a[j], Pow(w, i * j % n))) % MOD;
    out[i] = static_cast<int>(sum);
  }
  return out;
}

TEST(DFT, MatchesTheDefinitionInNaturalOrder) {
  for (std::size_t n : {1, 2, 4, 8, 32, 256}) {
    const Poly a = test::random_residues(n);
    for (int type : {1, -1}) {
      Poly transformed = a;
      FFT::DFT(transformed, type);
      EXPECT_EQ(transformed, naive_dft(a, type)) << "n = " << n << ", type " << type;
    }
  }
}

// The round trip forward then inverse is checked for every kernel and length
// in kernels_test.cpp (EachIsa.TransformRoundTripsAtEveryLength).

TEST(DFT, RefusesLengthsThatAreNotPowersOfTwo) {
  Poly a(12, 0), empty;
  EXPECT_THROW(FFT::DFT(a, 1), std::invalid_argument);
  EXPECT_THROW(FFT::DFT(empty, 1), std::invalid_argument);
}

}  // namespace
}  // namespace esym
