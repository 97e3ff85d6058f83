#include "esym/ntt/long_product.hpp"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "each_isa.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/arith/native_fields.hpp"
#include "esym/ntt/ntt.hpp"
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
// overwrites the operands, as the tree has it. Each case runs twice: with
// the operands' places kept, and with every place that holds a transform
// given as room for the last coset, whether it lies a whole number of
// transforms into the output (used) or not ({100, 100}, {5000, 5000}: left
// alone, or the output, written a block of positions at a time, would
// overwrite values before they are read).
TEST_P(LongProduct, MonicBlocksInPlace) {
  struct Case {
    std::size_t transform;
    std::vector<std::size_t> lengths;
  };
  for (const Case& c : std::vector<Case>{{64, {64, 64}},
                                         {64, {64, 1}},
                                         {64, {64, 64, 64}},
                                         {64, {64, 64, 63}},
                                         {64, {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
                                         {64, {100, 28}},
                                         {64, {28, 100}},
                                         {64, {100, 100}},
                                         {64, {0, 64, 64}},
                                         {64, {128, 64}},
                                         {64, {5}},
                                         {4096, {4096, 4096, 4096}},
                                         {4096, {5000, 5000}}}) {
    for (const bool rooms : {false, true}) {
      std::vector<u32> buffer;
      std::vector<std::vector<u32>> low;
      for (std::size_t length : c.lengths) {
        low.push_back(random_words(length));
        buffer.insert(buffer.end(), low.back().begin(), low.back().end());
      }
      std::vector<Operand> operands;
      std::size_t start = 0;
      for (std::size_t length : c.lengths) {
        u32* const place = buffer.data() + start;
        operands.push_back({place, length, true, rooms && length >= c.transform ? place : nullptr});
        start += length;
      }
      ASSERT_EQ(unknown_coefficients(operands), buffer.size());
      multiply_on_cosets(operands, buffer.data(), c.transform);
      EXPECT_EQ(buffer, naive_monic(low))
          << ::testing::PrintToString(c.lengths) << " on transforms of " << c.transform
          << (rooms ? ", with rooms" : "");
    }
  }
}

// Two blocks of a transform each with the first coset known and rooms for
// the second, as the tree's blocks of 2^24 values come, at a length the
// threads share: no coset then has a buffer of its own.
TEST_P(LongProduct, TwoBlocksWithTheFirstCosetKnownAndTheLastInPlace) {
  constexpr std::size_t kTransform = 1 << 16;
  std::vector<std::vector<u32>> low = {random_words(kTransform), random_words(kTransform)};
  std::vector<u32> buffer = low[0];
  buffer.insert(buffer.end(), low[1].begin(), low[1].end());
  const auto expected = [&] {
    // (x^T + a(x)) (x^T + b(x)) = x^2T + x^T (a + b) + a b, below x^2T.
    std::vector<u32> product = long_product(low[0], low[1]);
    product.resize(2 * kTransform, 0);
    for (std::size_t i = 0; i < kTransform; ++i)
      for (std::size_t f = 0; f < 2; ++f)
        product[kTransform + i] = (product[kTransform + i] + low[f][i]) % MOD;
    return product;
  }();
  FirstCoset first;
  for (std::size_t f = 0; f < 2; ++f) {
    // The first coset's values: the spectrum of (x^T + low[f]) mod (x^T - 1),
    // in Montgomery form, as the tree leaves it.
    std::vector<u32> spectrum = low[f];
    spectrum[0] = (spectrum[0] + 1) % MOD;
    for (u32& x : spectrum) x = montgomery::Mod::to_montgomery(x);
    ntt::forward(spectrum.data(), kTransform, 0, ntt::roots_for(kTransform));
    first.multiply(spectrum.data(), kTransform);
  }
  const Operand operands[] = {
      {buffer.data(), kTransform, true, buffer.data()},
      {buffer.data() + kTransform, kTransform, true, buffer.data() + kTransform}};
  multiply_on_cosets(operands, buffer.data(), kTransform, &first);
  EXPECT_EQ(buffer, expected);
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

// A product on r cosets of transforms of T needs r distinct points g^(c T):
// each native field's generator gives all (p - 1) / T of them.
TEST(LongProduct, EachNativeFieldHasAPointForEveryCoset) {
  using u64 = std::uint64_t;
  for (std::size_t prime = 0; prime < kTransformPrimes.size(); ++prime) {
    with_native_field(prime, [&](auto field) {
      using F = decltype(field);
      const u64 d = F::pow(F::kGenerator, kLongestTransform);
      std::size_t order = 1;
      for (u64 x = d; x != 1; x = x * d % F::P) ++order;
      EXPECT_EQ(order, (F::P - 1) / kLongestTransform) << F::P;
      EXPECT_EQ(longest_coset_product(prime), order * kLongestTransform) << F::P;
    });
  }
}

// Modulo the other native primes, with their own generators: the cosets of
// short transforms, and the halves past them.
TEST_P(LongProduct, CosetsAndHalvesModuloTheOtherNativePrimes) {
  using u64 = std::uint64_t;
  const ProductLimits limits{.transform = 64, .coset_product = 500};
  std::mt19937_64 rng(22);
  for (std::size_t prime = 1; prime < kTransformPrimes.size(); ++prime) {
    if (!is_native(prime)) continue;
    const u64 p = kTransformPrimes[prime];
    const auto random_mod_p = [&](std::size_t n) {
      std::vector<u32> v(n);
      for (u32& x : v) x = static_cast<u32>(rng() % p);
      return v;
    };
    for (const auto& [la, lb] :
         {std::pair{20, 30}, std::pair{200, 150}, std::pair{300, 342}, std::pair{777, 300}}) {
      const std::vector<u32> a = random_mod_p(la), b = random_mod_p(lb);
      std::vector<u32> expected(a.size() + b.size() - 1);
      for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
          expected[i + j] = static_cast<u32>((expected[i + j] + u64{a[i]} * b[j]) % p);
      EXPECT_EQ(long_product(a, b, limits, prime), expected) << p << ": " << la << " x " << lb;
    }
  }
}

}  // namespace
}  // namespace esym
