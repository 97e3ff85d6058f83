#include "esym/arith/mod_arith.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "esym/arith/crt.hpp"
#include "esym/arith/transform_primes.hpp"

namespace esym {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = ModArith::u128;
__extension__ typedef __int128 i128;

constexpr u64 kTwo32 = u64{1} << 32;

// Small and composite moduli, both sides of 2^32 (where mul changes its
// reduction), powers of two and the largest moduli allowed. 65537 normalises
// to a divisor for which reduce_wide's second correction is common.
const std::vector<u64> kModuli = {
    2,
    3,
    5,
    7,
    6,
    65537,
    1000000000,
    1000000007,
    (u64{1} << 31) - 1,
    kTwo32 - 5,
    kTwo32,
    kTwo32 + 1,
    (u64{1} << 61) - 1,
    u64{1} << 61,
    4611686018427387847,  // the largest prime below 2^62
    (u64{1} << 62) - 1,
};

std::string describe(u128 x) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  } while (x != 0);
  return digits;
}

// Residues where a wrong quotient or a missing correction would show, and
// random ones.
std::vector<u64> residues_to_try(u64 m, std::mt19937_64& rng) {
  std::vector<u64> rs = {0, 1, m - 1, m / 2, (m - 1) / 2, (m + 1) / 2};
  if (m > 2) rs.push_back(m - 2);
  for (int i = 0; i < 300; ++i) rs.push_back(rng() % m);
  return rs;
}

TEST(ModArith, AddSubMulAgreeWithWideArithmetic) {
  std::mt19937_64 rng(11);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    ASSERT_EQ(arith.modulus(), m);
    const std::vector<u64> rs = residues_to_try(m, rng);
    for (u64 a : rs) {
      for (u64 b : rs) {
        ASSERT_EQ(arith.add(a, b), static_cast<u64>((u128{a} + b) % m))
            << m << ": " << a << "+" << b;
        ASSERT_EQ(arith.sub(a, b), static_cast<u64>((u128{a} + m - b) % m))
            << m << ": " << a << "-" << b;
        ASSERT_EQ(arith.mul(a, b), static_cast<u64>(u128{a} * b % m)) << m << ": " << a << "*" << b;
      }
    }
  }
}

// Shoup's product by a fixed residue, its quotient exact, for any x below
// 2^64, not only residues.
TEST(ModArith, ShoupProductsAgreeWithWideArithmetic) {
  std::mt19937_64 rng(13);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    std::vector<u64> xs = residues_to_try(m, rng);
    for (const u64 x : {~u64{0}, ~u64{0} - 1, u64{1} << 63, m, 2 * m - 1}) xs.push_back(x);
    for (u64 a : residues_to_try(m, rng)) {
      const u64 quotient = arith.shoup_quotient(a);
      ASSERT_EQ(quotient, static_cast<u64>((u128{a} << 64) / m)) << m << ": " << a;
      for (u64 x : xs)
        ASSERT_EQ(arith.mul_shoup(x, a, quotient), static_cast<u64>(u128{a} * x % m))
            << m << ": " << a << "*" << x;
    }
  }
}

TEST(ModArith, ResidueOfAnyInteger) {
  std::mt19937_64 rng(12);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    std::vector<u64> unsigned_values = {
        0,     1,          m - 1,          m,         m + 1,       2 * m - 1,
        2 * m, UINT64_MAX, UINT64_MAX - 1, INT64_MAX, u64{1} << 63};
    for (int i = 0; i < 1000; ++i) unsigned_values.push_back(rng());
    for (u64 x : unsigned_values) ASSERT_EQ(arith.residue(x), x % m) << m << ": " << x;

    const auto signed_m = static_cast<std::int64_t>(m);
    std::vector<std::int64_t> signed_values = {
        INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX, -signed_m, -signed_m - 1, -signed_m + 1};
    for (int i = 0; i < 1000; ++i) signed_values.push_back(static_cast<std::int64_t>(rng()));
    for (std::int64_t x : signed_values) {
      const i128 floor_residue = (i128{x} % signed_m + signed_m) % signed_m;
      ASSERT_EQ(arith.residue(x), static_cast<u64>(floor_residue)) << m << ": " << x;
    }
  }
}

TEST(ModArith, ResidueOfWideIntegers) {
  std::mt19937_64 rng(13);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    const u128 top = (u128{m} << 64) - 1;  // the largest input of reduce_wide
    std::vector<u128> values = {
        0, 1, m, top, top + 1, ~u128{0}, u128{m - 1} * (m - 1), u128{UINT64_MAX} * UINT64_MAX};
    for (int i = 0; i < 2000; ++i) values.push_back((u128{rng()} << 64) | rng());
    for (u128 x : values) ASSERT_EQ(arith.residue_wide(x), x % m) << m << ": " << describe(x);
    for (u128 x : values) {
      if (x > top) x %= u128{m} << 64;
      ASSERT_EQ(arith.reduce_wide(x), x % m) << m << ": " << describe(x);
    }
  }
}

TEST(ModArith, PowAgreesWithRepeatedProducts) {
  std::mt19937_64 rng(14);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    for (u64 base : {u64{0}, u64{1}, m - 1, rng() % m, rng() % m}) {
      EXPECT_EQ(arith.pow(base, 0), 1 % m) << m;
      u64 power = 1 % m;
      for (u64 e = 1; e <= 70; ++e) {
        power = static_cast<u64>(u128{power} * base % m);
        ASSERT_EQ(arith.pow(base, e), power) << m << ": " << base << "^" << e;
      }
    }
  }
  // Large exponents: the order of the group divides them.
  const u64 p = 4611686018427387847;
  EXPECT_EQ(ModArith(p).pow(3, p - 1), 1u);
  EXPECT_EQ(ModArith(p).pow(5, p - 2), ModArith(p).inverse(5));
  EXPECT_EQ(ModArith((u64{1} << 61) - 1).pow(2, 61), 1u);
  EXPECT_EQ(ModArith(u64{1} << 61).pow(3, u64{1} << 59), 1u);  // units mod 2^61 have order | 2^59
  EXPECT_EQ(ModArith(1000000007).pow(2, UINT64_MAX), 981530768u);
}

TEST(ModArith, InverseOfEveryUnitTried) {
  std::mt19937_64 rng(15);
  for (u64 m : kModuli) {
    const ModArith arith(m);
    std::vector<u64> candidates = {1, m - 1, m - 2, 2, 3};
    for (int i = 0; i < 500; ++i) candidates.push_back(rng() % m);
    for (u64 a : candidates) {
      if (a >= m || std::gcd(a, m) != 1) continue;
      const u64 inverse = arith.inverse(a);
      ASSERT_LT(inverse, m);
      ASSERT_EQ(u128{inverse} * a % m, 1 % m) << m << ": 1/" << a;
    }
  }
}

// A nonnegative integer as little-endian 32-bit limbs, enough for the product
// of all six transform primes (below 2^180).
struct Big {
  std::array<u32, 6> limbs{};

  static Big of(u64 x) {
    Big b;
    b.limbs[0] = static_cast<u32>(x);
    b.limbs[1] = static_cast<u32>(x >> 32);
    return b;
  }
  // *this * factor + addend.
  Big times_plus(u32 factor, u32 addend) const {
    Big out;
    u64 carry = addend;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      const u64 v = u64{limbs[i]} * factor + carry;
      out.limbs[i] = static_cast<u32>(v);
      carry = v >> 32;
    }
    EXPECT_EQ(carry, 0u);
    return out;
  }
  // *this + delta for |delta| < 2^32; the result must stay nonnegative.
  Big plus(std::int64_t delta) const {
    Big out = *this;
    std::int64_t carry = delta;
    for (u32& limb : out.limbs) {
      std::int64_t v = std::int64_t{limb} + carry;
      carry = v < 0 ? -1 : v >> 32;
      v -= carry * (std::int64_t{1} << 32);
      limb = static_cast<u32>(v);
    }
    EXPECT_EQ(carry, 0);
    return out;
  }
  // *this mod q, by Horner over the limbs.
  u64 mod(u64 q) const {
    u128 r = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) r = ((r << 32) | limbs[i]) % q;
    return static_cast<u64>(r);
  }
};

// p_0 ... p_{count-1}.
Big prime_product(std::size_t count) {
  Big product = Big::of(1);
  for (std::size_t j = 0; j < count; ++j) product = product.times_plus(kTransformPrimes[j], 0);
  return product;
}

// Integers in [0, p_0 ... p_{count-1}) where Garner's steps carry or borrow:
// the ends, both sides of each prefix product, each prime itself, and random
// mixed-radix digits, some of them forced to 0 or p_j - 1.
std::vector<Big> integers_to_try(std::size_t count, std::mt19937_64& rng) {
  const Big product = prime_product(count);
  std::vector<Big> xs = {Big::of(0), Big::of(1), Big::of(2), product.plus(-1), product.plus(-2)};
  for (std::size_t j = 1; j < count; ++j) {
    const Big prefix = prime_product(j);
    for (std::int64_t delta : {-2, -1, 0, 1, 2}) xs.push_back(prefix.plus(delta));
    xs.push_back(prefix.times_plus(kTransformPrimes[j] - 1, 0));  // the top digit alone
  }
  for (u32 p : kTransformPrimes)
    for (std::int64_t delta : {-1, 0, 1}) xs.push_back(Big::of(p).plus(delta));
  for (int i = 0; i < 400; ++i) {
    // Horner from the top digit: x = t_0 + p_0 (t_1 + p_1 (t_2 + ...)).
    Big x;
    for (std::size_t j = count; j-- > 0;) {
      const u32 p = kTransformPrimes[j];
      const u64 pick = rng() % 4;
      const auto digit = static_cast<u32>(pick == 0 ? 0 : pick == 1 ? p - 1 : rng() % p);
      x = j + 1 == count ? Big::of(digit) : x.times_plus(p, digit);
    }
    xs.push_back(x);
  }
  return xs;
}

TEST(Crt, RecombinesEveryCountIntoEveryModulus) {
  std::mt19937_64 rng(21);
  for (std::size_t count = 2; count <= Crt::kMaxCount; ++count) {
    const std::vector<Big> xs = integers_to_try(count, rng);
    std::vector<std::vector<u32>> residues(count);
    std::vector<const u32*> pointers;
    for (std::size_t j = 0; j < count; ++j) {
      for (const Big& x : xs) residues[j].push_back(static_cast<u32>(x.mod(kTransformPrimes[j])));
      pointers.push_back(residues[j].data());
    }
    for (u64 m : kModuli) {
      const Crt crt(count, ModArith(m));
      ASSERT_EQ(crt.count(), count);
      std::vector<u64> expected(xs.size());
      for (std::size_t i = 0; i < xs.size(); ++i) expected[i] = xs[i].mod(m);

      std::vector<u64> wide(xs.size());
      crt.combine(pointers.data(), xs.size(), wide.data());
      for (std::size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(wide[i], expected[i]) << "count " << count << ", M " << m << ", case " << i;

      if (m > kTwo32) continue;
      // Narrow outputs, written over the residues modulo p_0.
      std::vector<u32> narrow = residues[0];
      std::vector<const u32*> in_place = pointers;
      in_place[0] = narrow.data();
      crt.combine(in_place.data(), xs.size(), narrow.data());
      for (std::size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(narrow[i], expected[i]) << "count " << count << ", M " << m << ", case " << i;
    }
  }
}

TEST(Crt, CombinesNothing) {
  const Crt crt(3, ModArith(1000000007));
  const u32 residue = 0;
  // As many pointers as any count reads: the compiler sees every count's loop.
  std::array<const u32*, Crt::kMaxCount> residues{};
  residues.fill(&residue);
  u64 out = 7;
  crt.combine(residues.data(), 0, &out);
  EXPECT_EQ(out, 7u);
}

}  // namespace
}  // namespace esym
