// Every set of transform kernels the processor can run, on the same inputs,
// against the plain quadratic product or the definition. The product tree's
// tests run on every set too (product_tree_test.cpp).
#include <gtest/gtest.h>

#include "each_isa.hpp"
#include "esym/esym.hpp"
#include "esym/fft.hpp"
#include "esym/ntt.hpp"
#include "reference.hpp"

namespace esym {
namespace {

class EachIsa : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(EachIsa);

// Lengths below, at and above each vector width (8, 16), the in-vector stages
// and the cache-blocked recursion.
TEST_P(EachIsa, ProductsMatchSchoolbook) {
  const std::pair<std::size_t, std::size_t> shapes[] = {
      {33, 33}, {40, 90}, {100, 100}, {257, 300}, {1000, 3000}, {65000, 600},
  };
  for (auto [la, lb] : shapes) {
    const std::vector<int> a = test::random_residues(la), b = test::random_residues(lb);
    std::vector<int> c = a;
    FFT::mult(c, b);
    ASSERT_EQ(c, test::naive_product(a, b)) << la << " x " << lb;
  }
}

TEST_P(EachIsa, TransformRoundTripsAtEveryLength) {
  for (std::size_t n = 1; n <= (std::size_t{1} << 18); n *= 2) {
    const std::vector<int> a = test::random_residues(n);
    std::vector<int> b = a;
    FFT::DFT(b, 1);
    FFT::DFT(b, -1);
    const int inv_n = Pow(static_cast<std::int64_t>(n), MOD - 2);
    for (int& x : b) x = static_cast<int>(test::mul_mod(x, inv_n));
    ASSERT_EQ(b, a) << "n = " << n;
  }
}

TEST(Isa, PortableIsAlwaysThereAndFirst) {
  const std::vector<ntt::Isa> isas = ntt::supported_isas();
  ASSERT_FALSE(isas.empty());
  EXPECT_EQ(isas.front(), ntt::Isa::kPortable);
}

}  // namespace
}  // namespace esym
