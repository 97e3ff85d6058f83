#include "esym/long_product.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "each_isa.hpp"
#include "reference.hpp"

namespace esym {
namespace {

using u32 = std::uint32_t;

class LongProduct : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(LongProduct);

std::vector<u32> random_words(std::size_t n) {
  std::vector<u32> out;
  for (int v : test::random_residues(n)) out.push_back(static_cast<u32>(v));
  return out;
}

std::vector<u32> naive(const std::vector<u32>& a, const std::vector<u32>& b) {
  const std::vector<int> x(a.begin(), a.end()), y(b.begin(), b.end());
  const std::vector<int> p = test::naive_product(x, y);
  return {p.begin(), p.end()};
}

// The low coefficients of the product of monic polynomials, leading 1s
// implied: appends them and drops the product's own.
std::vector<u32> naive_monic(const std::vector<std::vector<u32>>& low) {
  std::vector<u32> product = {1};
  for (std::vector<u32> f : low) {
    f.push_back(1);
    product = naive(product, f);
  }
  product.pop_back();
  return product;
}

// Transforms of 64 make short inputs use many cosets; the counts cover one
// coset, a product that fills its cosets exactly, and one word more.
TEST_P(LongProduct, CosetsMatchTheSchoolbookProduct) {
  constexpr std::size_t kTransform = 64;
  struct Case {
    std::size_t a, b;
  };
  for (const Case& c : std::vector<Case>{{1, 1},
                                         {20, 30},
                                         {33, 32},
                                         {40, 25},
                                         {200, 300},
                                         {300, 341},
                                         {300, 342},
                                         {1000, 24},
                                         {640, 1}}) {
    const std::vector<u32> a = random_words(c.a), b = random_words(c.b);
    std::vector<u32> out(c.a + c.b - 1);
    const Operand operands[] = {{a.data(), a.size(), false}, {b.data(), b.size(), false}};
    multiply_on_cosets(operands, out.data(), kTransform);
    EXPECT_EQ(out, naive(a, b)) << c.a << " x " << c.b;
  }
}

// Monic operands of every length up to the transform and past it, as the
// tree's blocks come, some products exactly a multiple of the transform
// long, where the leading 1 wraps onto the constant term; the output
// overwrites the operands, as the tree has it.
TEST_P(LongProduct, MonicBlocksInPlace) {
  constexpr std::size_t kTransform = 64;
  for (const std::vector<std::size_t>& lengths :
       std::vector<std::vector<std::size_t>>{{64, 64},
                                             {64, 1},
                                             {64, 64, 64},
                                             {64, 64, 63},
                                             {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
                                             {100, 28},
                                             {0, 64, 64},
                                             {5}}) {
    std::vector<u32> buffer;
    std::vector<std::vector<u32>> low;
    for (std::size_t length : lengths) {
      low.push_back(random_words(length));
      buffer.insert(buffer.end(), low.back().begin(), low.back().end());
    }
    std::vector<Operand> operands;
    std::size_t start = 0;
    for (std::size_t length : lengths) {
      operands.push_back({buffer.data() + start, length, true});
      start += length;
    }
    ASSERT_EQ(unknown_coefficients(operands), buffer.size());
    multiply_on_cosets(operands, buffer.data(), kTransform);
    EXPECT_EQ(buffer, naive_monic(low)) << ::testing::PrintToString(lengths);
  }
}

// With the direct methods limited to short products, the halves of long
// ones meet again: both operands long, one long and one short, odd lengths.
TEST_P(LongProduct, SplitsWhatIsTooLongForCosets) {
  const ProductLimits limits{.transform = 64, .coset_product = 200};
  struct Case {
    std::size_t a, b;
  };
  for (const Case& c :
       std::vector<Case>{{150, 151}, {500, 17}, {17, 500}, {999, 1000}, {777, 300}}) {
    const std::vector<u32> a = random_words(c.a), b = random_words(c.b);
    EXPECT_EQ(long_product(a, b, limits), naive(a, b)) << c.a << " x " << c.b;
  }
}

}  // namespace
}  // namespace esym
