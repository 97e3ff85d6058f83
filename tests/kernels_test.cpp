// Every set of transform kernels the processor can run, on the same inputs,
// against the plain quadratic product or the definition. The product tree's
// tests run on every set too (product_tree_test.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "each_isa.hpp"
#include "esym/arith/mod.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/esym.hpp"
#include "esym/isa/isa.hpp"
#include "esym/ntt/fft.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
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

using Words = std::vector<std::uint32_t>;

// p(x) for the coefficients p[0], p[1], ...
template <class T>
std::int64_t polynomial_at(const std::vector<T>& p, std::int64_t x) {
  std::int64_t y = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) y = (test::mul_mod(y, x) + *it) % MOD;
  return y;
}

// Slot j of the forward transform of a at node 0, a(w^bitrev(j)) with w the
// n-th root of unity 3^((MOD-1)/n), or at node 1, the second half of the
// transform of length 2n: a(v^(2 bitrev(j) + 1)) with v the 2n-th root.
std::int64_t forward_slot(const Words& a, std::size_t node, std::size_t j) {
  const std::size_t n = a.size();
  std::size_t reversed = 0;
  for (std::size_t bit = 1, top = n / 2; bit < n; bit *= 2, top /= 2)
    if ((j & bit) != 0) reversed |= top;
  const auto order = static_cast<std::int64_t>((node + 1) * n);
  const std::int64_t v = Pow(kPrimitiveRoot, (MOD - 1) / order);
  const auto exponent = static_cast<std::int64_t>((node + 1) * reversed + node);
  return polynomial_at(a, Pow(v, exponent));
}

Words canonical(Words a) {
  for (std::uint32_t& x : a) x %= MOD;
  return a;
}

Words random_words(std::size_t n) {
  const std::vector<int> r = test::random_residues(n);
  return Words(r.begin(), r.end());
}

struct Transformed {
  Words forward[2], round_trip[2];  // by node
  Words convolution;
};

// The forward transforms of a at nodes 0 and 1, their inverses (n times a),
// and the product of f and g by a cyclic convolution just long enough, all
// made canonical.
Transformed transform(const Words& a, const Words& f, const Words& g) {
  const std::size_t n = a.size();
  const ntt::RootTable& roots = ntt::roots_for(2 * n);
  Transformed t;
  for (std::size_t node : {0, 1}) {
    Words& forward = t.forward[node];
    Words& round_trip = t.round_trip[node];
    forward = a;
    ntt::forward(forward.data(), n, node, roots);
    round_trip = forward;
    for (std::uint32_t& x : round_trip) x %= 2 * MOD;  // the inverse takes [0, 2p)
    ntt::inverse(round_trip.data(), n, node, roots);
    forward = canonical(forward);
    round_trip = canonical(round_trip);
  }
  const std::size_t length = std::bit_ceil(f.size() + g.size() - 1);
  t.convolution = f;
  t.convolution.resize(length, 0);
  Words h = g;
  h.resize(length, 0);
  ntt::cyclic_convolution(t.convolution.data(), h.data(), length, roots);
  return t;
}

// Checks t against the definition: slots of the forward transforms, the
// round trips, and the convolution, short enough not to wrap, at random
// points.
void expect_transformed_right(const Transformed& t, const Words& a, const Words& f,
                              const Words& g) {
  const std::size_t n = a.size();
  const std::size_t slots[] = {0, n / 4 - 1, n / 2 + 1, n - 1,
                               std::uniform_int_distribution<std::size_t>(0, n - 1)(test::rng())};
  for (std::size_t node : {0, 1}) {
    for (std::size_t j : slots)
      ASSERT_EQ(t.forward[node][j], forward_slot(a, node, j)) << "node " << node << ", slot " << j;
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(t.round_trip[node][i], test::mul_mod(a[i], static_cast<std::int64_t>(n)))
          << "node " << node << ", at " << i;
  }
  for (int x : test::random_residues(2))
    ASSERT_EQ(polynomial_at(t.convolution, x),
              test::mul_mod(polynomial_at(f, x), polynomial_at(g, x)))
        << "at x = " << x;
}

// Past 2^20 the kernels recurse into quarters (nodes 4r .. 4r + 3) three
// levels deep. On one thread nothing is split, so the kernels' own recursion
// does all of it; on 16 the split pieces recurse too.
TEST_P(EachIsa, TransformsAboveTwoToTheTwentyMatchTheDefinition) {
  const std::size_t n = std::size_t{1} << 21;
  const Words a = random_words(n), f = random_words(n / 2 + 3), g = random_words(n / 2 - 5);
  for (std::size_t threads : {1, 16}) {
    parallel::set_threads(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads");
    expect_transformed_right(transform(a, f, g), a, f, g);
  }
}

// A transform of 2^22 splits into 4^j pieces, the fewest that give every
// thread one, none shorter than parallel::kShortestShare: 4 pieces on 2
// threads, 16 on 5, 64 on 17, 256 on 65 and on 1024 (where the top stages are
// shared out in the shortest ranges). Every count must give what one thread
// gives (the product, of half the length, in up to 64 pieces).
TEST_P(EachIsa, EverySplitOfALongTransformGivesTheSameResult) {
  const std::size_t n = std::size_t{1} << 22;
  const Words a = random_words(n), f = random_words(n / 4), g = random_words(n / 4 - 1);
  parallel::set_threads(1);
  const Transformed one = transform(a, f, g);
  expect_transformed_right(one, a, f, g);
  for (std::size_t threads : {2, 5, 17, 65, 1024}) {
    parallel::set_threads(threads);
    const Transformed t = transform(a, f, g);
    for (std::size_t node : {0, 1}) {
      ASSERT_EQ(t.forward[node], one.forward[node])
          << "node " << node << ", " << threads << " threads";
      ASSERT_EQ(t.round_trip[node], one.round_trip[node])
          << "node " << node << ", " << threads << " threads";
    }
    ASSERT_EQ(t.convolution, one.convolution) << threads << " threads";
  }
}

// The weighted sum's running products, in runs side by side and the rest one
// by one: counts around each number of runs (the width W), with factors that
// wrap past p and a starting weight above p, against the plain recurrence.
TEST_P(EachIsa, WeightedTermsMatchTheRecurrence) {
  const auto montgomery = [](std::int64_t x) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) << 32) % MOD);
  };
  const std::int64_t from_montgomery = Pow(Pow(2, 32), -1);
  const std::uint32_t step = 998000000, f = 12345;
  for (std::size_t count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 1000, 70001}) {
    for (std::int64_t c0 : {std::int64_t{1}, std::int64_t{MOD - 2}}) {
      const Words e = random_words(count);
      std::int64_t c = c0, factor = f, sum = 0;
      for (std::size_t i = 0; i < count; ++i, factor = (factor + step) % MOD) {
        c = test::mul_mod(c, factor);
        sum = (sum + test::mul_mod(c, e[i])) % MOD;
      }
      // c0 = MOD - 2 goes in as its Montgomery form plus p, in [p, 2p).
      std::uint32_t weight = montgomery(c0) + (c0 == 1 ? 0 : MOD);
      const std::uint32_t got =
          ntt::weighted_terms(e.data(), count, &weight, montgomery(f), montgomery(step));
      ASSERT_EQ(got, sum) << "count = " << count << ", c = " << c0;
      ASSERT_EQ(test::mul_mod(weight, from_montgomery), c) << "count = " << count;
    }
  }
}

TEST(Isa, PortableIsAlwaysThereAndFirst) {
  const std::vector<Isa> isas = isa::supported();
  ASSERT_FALSE(isas.empty());
  EXPECT_EQ(isas.front(), Isa::kPortable);
}

// The convolution modulo every transform prime, against the plain product
// for short operands and at random points for long ones (split over the
// threads at 2^18 and more): each prime has kernels of its own.
TEST_P(EachIsa, ConvolutionsModuloEveryTransformPrime) {
  for (std::size_t prime = 0; prime < kTransformPrimes.size(); ++prime) {
    const std::uint64_t p = kTransformPrimes[prime];
    const auto random_below_p = [p](std::size_t n) {
      Words v(n);
      for (std::uint32_t& x : v) x = static_cast<std::uint32_t>(test::rng()() % p);
      return v;
    };
    const auto at = [p](const Words& f, std::uint64_t x) {
      std::uint64_t y = 0;
      for (auto it = f.rbegin(); it != f.rend(); ++it) y = (y * x + *it) % p;
      return y;
    };
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{16},
                                     std::size_t{64}, std::size_t{1} << 10, std::size_t{1} << 18}) {
      parallel::set_threads(length >= (std::size_t{1} << 18) ? 4 : 1);
      const Words f = random_below_p(length / 2 + 1), g = random_below_p(length - length / 2);
      Words a = f, b = g;
      a.resize(length, 0);
      b.resize(length, 0);
      ntt::cyclic_convolution(a.data(), b.data(), length, prime);
      if (length <= 1024) {
        Words expected(length, 0);
        for (std::size_t i = 0; i < f.size(); ++i)
          for (std::size_t j = 0; j < g.size(); ++j)
            expected[(i + j) % length] = static_cast<std::uint32_t>(
                (expected[(i + j) % length] + std::uint64_t{f[i]} * g[j]) % p);
        ASSERT_EQ(a, expected) << "p = " << p << ", length " << length;
      } else {
        for (const std::uint64_t x : {std::uint64_t{2}, test::rng()() % p})
          ASSERT_EQ(at(a, x), at(f, x) * at(g, x) % p) << "p = " << p << ", length " << length;
      }
    }
  }
}

// Operands whose words past half the length are zero, given as their half
// and middle word: the same convolution as their copies padded with zeros,
// from a buffer of their own or in place over words that must not be read.
TEST_P(EachIsa, HalfOperandsConvolveAsTheirPaddedCopies) {
  for (std::size_t prime = 0; prime < kTransformPrimes.size(); ++prime) {
    const std::uint32_t p = kTransformPrimes[prime];
    for (const std::size_t length :
         {std::size_t{4}, std::size_t{32}, std::size_t{64}, std::size_t{128}, std::size_t{1} << 12,
          std::size_t{1} << 17, std::size_t{1} << 18}) {
      parallel::set_threads(length >= (std::size_t{1} << 17) ? 4 : 1);
      const ntt::RootTable& roots = ntt::roots_for(length, prime);
      const std::size_t half = length / 2;
      Words f(half + 1), g(half + 1);
      for (std::uint32_t& x : f)
        x = static_cast<std::uint32_t>(test::rng()() % (4 * std::uint64_t{p}));
      for (std::uint32_t& x : g) x = static_cast<std::uint32_t>(test::rng()() % p);
      g[half] = 1;  // a monic node's implied 1
      Words a = f, b = g;
      a.resize(length, 0);
      b.resize(length, 0);
      ntt::cyclic_convolution(a.data(), b.data(), length, roots);
      // f from a buffer of its own; g in place, over words that are not zero.
      Words x(length, 0xa5a5a5a5), y(length, 0xa5a5a5a5);
      std::copy_n(g.begin(), half, y.begin());
      ntt::cyclic_convolution(x.data(), {f.data(), f[half]}, y.data(), {y.data(), g[half]}, length,
                              roots);
      ASSERT_EQ(x, a) << "p = " << p << ", length " << length;
    }
  }
}

// With a table of half their length, convolutions go by halves (twisted
// residues mod t^(n/2) -/+ 1): the same words as with a whole table, for
// whole operands in [0, 4p) and for half operands in place. A new thread's
// tables are as short as asked for; on this one they serve every length.
TEST_P(EachIsa, ConvolutionsByHalvesMatchThoseWithAWholeTable) {
  for (std::size_t prime = 0; prime < kTransformPrimes.size(); ++prime) {
    const std::uint32_t p = kTransformPrimes[prime];
    for (const std::size_t length :
         {std::size_t{256}, std::size_t{1} << 12, std::size_t{1} << 17}) {
      parallel::set_threads(length >= (std::size_t{1} << 17) ? 4 : 1);
      const std::size_t half = length / 2;
      Words f(length), g(half + 1);
      for (std::uint32_t& x : f)
        x = static_cast<std::uint32_t>(test::rng()() % (4 * std::uint64_t{p}));
      for (std::uint32_t& x : g) x = static_cast<std::uint32_t>(test::rng()() % p);
      Words padded = g, f_half(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(half) + 1);
      padded.resize(length, 0);
      f_half.resize(length, 0);
      const auto with_whole_table = [&](Words a, Words b) {
        ntt::cyclic_convolution(a.data(), b.data(), length, ntt::roots_for(length, prime));
        return a;
      };
      const Words whole = with_whole_table(f, padded),
                  from_halves = with_whole_table(f_half, padded);
      // f whole; then f's first half and middle word from a buffer of its
      // own, and g in place over words that are not zero.
      Words a = f, b = padded, x(length, 0xa5a5a5a5), y(length, 0xa5a5a5a5);
      std::copy_n(g.begin(), half, y.begin());
      std::thread([&] {
        const ntt::RootTable& roots = ntt::roots_for(half, prime);
        ASSERT_LT(2 * roots.half, length);
        ntt::cyclic_convolution(a.data(), b.data(), length, roots);
        ntt::cyclic_convolution(x.data(), {f.data(), f[half]}, y.data(), {y.data(), g[half]},
                                length, roots);
      }).join();
      ASSERT_EQ(a, whole) << "p = " << p << ", length " << length;
      ASSERT_EQ(x, from_halves) << "p = " << p << ", length " << length;
    }
  }
}

}  // namespace
}  // namespace esym
