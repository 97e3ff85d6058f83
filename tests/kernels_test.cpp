// Every set of transform kernels the processor can run, on the same inputs,
// against the plain quadratic product: a vector path that disagrees with the
// portable one shows up here by name.
#include <gtest/gtest.h>

#include "esym/esym.hpp"
#include "esym/fft.hpp"
#include "esym/ntt.hpp"
#include "esym/product_tree.hpp"
#include "reference.hpp"

namespace esym {
namespace ntt {
void PrintTo(Isa isa, std::ostream* os) { *os << isa_name(isa); }
}  // namespace ntt

namespace {

class EachIsa : public ::testing::TestWithParam<ntt::Isa> {
 protected:
  void SetUp() override {
    previous_ = ntt::active_isa();
    ASSERT_TRUE(ntt::use_isa(GetParam()));
  }
  void TearDown() override { ntt::use_isa(previous_); }

 private:
  ntt::Isa previous_ = ntt::Isa::kPortable;
};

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

TEST_P(EachIsa, TreeMatchesOneFactorAtATime) {
  for (std::size_t n : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 257, 1000}) {
    const std::vector<int> values = test::random_ints(n);
    ASSERT_EQ(elementary_symmetric(values), test::naive_elementary(values)) << "n = " << n;
    const std::vector<int> e = test::naive_elementary(values);
    for (std::size_t wanted : {std::size_t{1}, std::size_t{40}, n / 3}) {
      std::vector<std::uint32_t> low;
      for (int v : values) low.push_back(static_cast<std::uint32_t>(to_residue(v)));
      expand_product(low, wanted);
      for (std::size_t j = 0; j < low.size(); ++j)
        ASSERT_EQ(low[j], static_cast<std::uint32_t>(e[n - j]))
            << "n = " << n << ", wanted " << wanted;
    }
  }
}

// Long enough that the tree's transforms recurse past the cache block, where
// the scaling and pointwise products folded into them are split up too;
// checked at random points against prod (x + a_i).
TEST_P(EachIsa, LongTreeAgreesAtRandomPoints) {
  const std::vector<int> values = test::random_residues(300001);
  std::vector<std::uint32_t> low(values.begin(), values.end());
  expand_product(low);
  for (int x : test::random_residues(2))
    ASSERT_EQ(test::monic_at(low, x), test::product_of_linear_factors_at(values, x))
        << "at x = " << x;
}

INSTANTIATE_TEST_SUITE_P(Kernels, EachIsa, ::testing::ValuesIn(ntt::supported_isas()),
                         [](const ::testing::TestParamInfo<ntt::Isa>& info) {
                           return std::string(ntt::isa_name(info.param));
                         });

TEST(Isa, PortableIsAlwaysThereAndFirst) {
  const std::vector<ntt::Isa> isas = ntt::supported_isas();
  ASSERT_FALSE(isas.empty());
  EXPECT_EQ(isas.front(), ntt::Isa::kPortable);
}

}  // namespace
}  // namespace esym
