#include "esym/modulus/crt_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "each_isa.hpp"
#include "esym/arith/crt.hpp"
#include "esym/arith/mod_arith.hpp"
#include "esym/arith/transform_primes.hpp"

namespace esym {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = ModArith::u128;

constexpr u64 kP0 = kTransformPrimes[0], kP1 = kTransformPrimes[1], kP2 = kTransformPrimes[2];
constexpr u128 kProduct = u128{kP0} * kP1 * kP2;  // below 2^90

// The moduli the kernels take: below 2^31, and powers of two up to 2^32, in
// wrapping arithmetic; and the first past them, which takes Crt's loop.
const std::vector<u64> kModuli = {2,
                                  3,
                                  7,
                                  65537,
                                  1000000000,
                                  1000000007,
                                  (u64{1} << 31) - 1,
                                  u64{1} << 31,
                                  u64{1} << 32,
                                  (u64{1} << 32) - 5};

u64 inverse_mod(u64 a, u64 prime) {
  const ModArith field(prime);
  return field.inverse(field.residue(a));
}

// The x below the product with residues r_j modulo p_j: the sum of
// (P / p_j) ((r_j (P / p_j)^{-1}) mod p_j), each term below P.
u128 from_residues(u64 r0, u64 r1, u64 r2) {
  const std::array<u64, 3> primes = {kP0, kP1, kP2}, residues = {r0, r1, r2};
  u128 x = 0;
  for (std::size_t j = 0; j < 3; ++j) {
    const u128 others = kProduct / primes[j];
    const u64 digit =
        static_cast<u64>(u128{residues[j]} *
                         inverse_mod(static_cast<u64>(others % primes[j]), primes[j]) % primes[j]);
    x += others * digit;
  }
  return x % kProduct;
}

// Integers below p_0 p_1 p_2 where a step could carry, borrow or miss a
// reduction: the ends; every residue 0, 1 or p_j - 1; both sides of p_0 and
// p_0 p_1; the largest multiples of M and random ones, with their neighbours;
// mixed-radix digits forced to 0 or p_j - 1; and random integers.
std::vector<u128> integers_to_try(u64 m, std::mt19937_64& rng) {
  std::vector<u128> xs = {0, 1, 2, kProduct - 1, kProduct - 2};
  for (u64 r0 : {u64{0}, u64{1}, kP0 - 1})
    for (u64 r1 : {u64{0}, u64{1}, kP1 - 1})
      for (u64 r2 : {u64{0}, u64{1}, kP2 - 1}) xs.push_back(from_residues(r0, r1, r2));
  for (u128 prefix : {u128{kP0}, u128{kP0} * kP1})
    for (int delta : {-1, 0, 1}) xs.push_back(prefix + static_cast<u128>(delta));
  const u128 multiples = (kProduct - 1) / m;  // the largest multiple of M below P
  const auto random_below = [&](u128 bound) { return ((u128{rng()} << 64) | rng()) % bound; };
  for (int i = 0; i < 40; ++i) {
    const u128 k = i < 4 ? multiples - static_cast<u128>(i) : random_below(multiples);
    for (int delta : {-1, 0, 1}) {
      const u128 x = k * m + static_cast<u128>(delta);
      if (x < kProduct) xs.push_back(x);  // k * M - 1 wraps past the top for k = 0
    }
  }
  for (int i = 0; i < 200; ++i) {
    std::array<u64, 3> t;
    const std::array<u64, 3> primes = {kP0, kP1, kP2};
    for (std::size_t j = 0; j < 3; ++j) {
      const u64 pick = rng() % 3;
      t[j] = pick == 0 ? 0 : pick == 1 ? primes[j] - 1 : rng() % primes[j];
    }
    xs.push_back(t[0] + kP0 * (t[1] + u128{kP1} * t[2]));
  }
  for (int i = 0; i < 200; ++i) xs.push_back(random_below(kProduct));
  return xs;
}

struct Residues {
  std::array<std::vector<u32>, 3> r;
  std::vector<u64> expected;
};

// The residues and x mod M of n integers: the cases from `first` on,
// cyclically. Every other one is lifted by its prime, into [p, 2p), as a
// transform may leave it.
Residues residues_of(const std::vector<u128>& xs, std::size_t first, std::size_t n, u64 m) {
  Residues out;
  for (std::size_t i = 0; i < n; ++i) {
    const u128 x = xs[(first + i) % xs.size()];
    const bool lifted = (first + i) % 2 == 1;
    out.r[0].push_back(static_cast<u32>(x % kP0 + (lifted ? kP0 : 0)));
    out.r[1].push_back(static_cast<u32>(x % kP1 + (lifted ? kP1 : 0)));
    out.r[2].push_back(static_cast<u32>(x % kP2 + (lifted ? kP2 : 0)));
    out.expected.push_back(static_cast<u64>(x % m));
  }
  return out;
}

class Recombiner : public test::OnEachIsa {};
ESYM_ON_EACH_ISA(Recombiner);

// Against x mod M and Crt's own loop, at every length up to 100 (every tail
// past the vectors) and at 10^5; written in place over the residues modulo
// p_0 too, and never past the end.
TEST_P(Recombiner, AgreesWithExactArithmeticAndCrt) {
  const Isa isa = GetParam();
  EXPECT_EQ(modulus::combine3_kernel() != nullptr, isa != Isa::kPortable && isa != Isa::kLanes16);
  std::mt19937_64 rng(26);
  constexpr u32 kUntouched = 0xDEADBEEF;
  for (u64 m : kModuli) {
    const ModArith arith(m);
    const Crt crt(3, arith);
    const modulus::Recombiner recombiner(3, arith);
    const std::vector<u128> xs = integers_to_try(m, rng);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    lengths.push_back(100000);
    for (std::size_t n : lengths) {
      Residues in = residues_of(xs, n * 37, n, m);
      const std::array<const u32*, 3> pointers = {in.r[0].data(), in.r[1].data(), in.r[2].data()};
      std::vector<u32> out(n + 1, kUntouched), scalar(n);
      recombiner.combine(pointers.data(), n, out.data());
      crt.combine(pointers.data(), n, scalar.data());
      ASSERT_EQ(out[n], kUntouched) << "M " << m << ", length " << n;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], in.expected[i]) << "M " << m << ", length " << n << ", case " << i;
        ASSERT_EQ(scalar[i], in.expected[i]) << "M " << m << ", length " << n << ", case " << i;
      }
      std::array<const u32*, 3> in_place = pointers;
      std::vector<u32> over = in.r[0];
      in_place[0] = over.data();
      recombiner.combine(in_place.data(), n, over.data());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(over[i], in.expected[i])
            << "in place, M " << m << ", length " << n << ", case " << i;
    }
  }
}

// Integers below the product of up to six primes, below 2^177: six 32-bit
// words, least significant first, in schoolbook arithmetic.
using Big = std::array<u32, 6>;

Big big(u64 x) { return {static_cast<u32>(x), static_cast<u32>(x >> 32)}; }

// a f + g, for f and g below 2^62; the caller keeps it below 2^192.
Big multiply_add(const Big& a, u64 f, u64 g) {
  Big out{};
  u128 carry = g;
  for (std::size_t i = 0; i < a.size(); ++i) {
    carry += u128{a[i]} * f;
    out[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  return out;
}
Big add(const Big& a, const Big& b) {
  Big out{};
  u64 carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    carry += u64{a[i]} + b[i];
    out[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  return out;
}
// a - b for b <= a.
Big subtract(const Big& a, const Big& b) {
  Big out{};
  u64 borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const u64 d = u64{a[i]} - b[i] - borrow;
    out[i] = static_cast<u32>(d);
    borrow = d >> 63;
  }
  return out;
}
bool less(const Big& a, const Big& b) {
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}
// The quotient by q < 2^62, and the remainder in `remainder`.
Big divide(const Big& a, u64 q, u64& remainder) {
  Big out{};
  u128 r = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    r = (r << 32) | a[i];
    out[i] = static_cast<u32>(r / q);  // r < q 2^32
    r %= q;
  }
  remainder = static_cast<u64>(r);
  return out;
}
u64 mod(const Big& a, u64 q) {
  u64 r = 0;
  divide(a, q, r);
  return r;
}

// t_0 + p_0 (t_1 + p_1 (t_2 + ...)).
Big from_digits(const std::vector<u64>& t) {
  Big x{};
  for (std::size_t j = t.size(); j-- > 0;) x = multiply_add(x, kTransformPrimes[j], t[j]);
  return x;
}

// Integers below P = p_0 ... p_{K-1} that Garner's steps and the sums could
// get wrong at: the ends; every prefix p_0 ... p_{j-1} and its neighbours;
// mixed-radix digits forced to 0 or p_j - 1; residues forced to 0, 1 or
// p_j - 1, rebuilt by the textbook sum over the primes rather than by digits;
// the largest multiples of M and random ones, with their neighbours; random
// integers.
std::vector<Big> wide_integers_to_try(std::size_t count, u64 m, std::mt19937_64& rng) {
  Big product = big(1);
  for (std::size_t j = 0; j < count; ++j) product = multiply_add(product, kTransformPrimes[j], 0);
  const Big last = subtract(product, big(1));
  std::vector<Big> xs = {big(0), big(1), big(2), last, subtract(product, big(2))};
  Big prefix = big(1);
  for (std::size_t j = 1; j < count; ++j) {
    prefix = multiply_add(prefix, kTransformPrimes[j - 1], 0);
    xs.insert(xs.end(), {subtract(prefix, big(1)), prefix, add(prefix, big(1))});
  }
  const auto random_digits = [&](bool edges) {
    std::vector<u64> t(count);
    for (std::size_t j = 0; j < count; ++j) {
      const u64 p = kTransformPrimes[j], pick = edges ? rng() % 3 : 2;
      t[j] = pick == 0 ? 0 : pick == 1 ? p - 1 : rng() % p;
    }
    return from_digits(t);
  };
  for (int i = 0; i < 100; ++i) xs.push_back(random_digits(true));
  for (int i = 0; i < 100; ++i) {
    Big x{};
    for (std::size_t j = 0; j < count; ++j) {
      const u64 p = kTransformPrimes[j], pick = rng() % 4;
      const u64 r = pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? p - 1 : rng() % p;
      // (P / p) ((r (P / p)^{-1}) mod p), below P.
      u64 unused = 0;
      const Big others = divide(product, p, unused);
      x = add(x, multiply_add(others,
                              static_cast<u64>(u128{r} * inverse_mod(mod(others, p), p) % p), 0));
    }
    while (!less(x, product)) x = subtract(x, product);
    xs.push_back(x);
  }
  u64 unused = 0;
  const Big multiples = divide(last, m, unused);  // k M < P for k up to this
  for (int i = 0; i < 40; ++i) {
    if (i < 4 && less(multiples, big(static_cast<u64>(i)))) continue;  // P < M: no multiple but 0
    u64 r = 0;
    const Big k =
        i < 4 ? subtract(multiples, big(static_cast<u64>(i))) : divide(random_digits(false), m, r);
    const Big x = multiply_add(k, m, 0);
    if (less(x, big(1))) continue;  // k may be 0
    xs.insert(xs.end(), {subtract(x, big(1)), x});
    if (less(x, last)) xs.push_back(add(x, big(1)));
  }
  for (int i = 0; i < 200; ++i) xs.push_back(random_digits(false));
  return xs;
}

struct WideResidues {
  std::vector<std::vector<u32>> r;
  std::vector<u64> expected;
};

// As residues_of, for `count` primes.
WideResidues wide_residues_of(const std::vector<Big>& xs, std::size_t count, std::size_t first,
                              std::size_t n, u64 m) {
  WideResidues out{std::vector<std::vector<u32>>(count), {}};
  for (std::size_t i = 0; i < n; ++i) {
    const Big& x = xs[(first + i) % xs.size()];
    const bool lifted = (first + i) % 2 == 1;
    for (std::size_t j = 0; j < count; ++j) {
      const u64 p = kTransformPrimes[j];
      out.r[j].push_back(static_cast<u32>(mod(x, p) + (lifted ? p : 0)));
    }
    out.expected.push_back(mod(x, m));
  }
  return out;
}

// The wide kernels' moduli: past 2^32, where 64-bit outputs are needed, up to
// the largest prime below 2^62 and 2^62 - 1; then some at most 2^32, for both
// widths of output, among them (p_0 + 1) / 2, the least for which t_0 is
// taken as it is, and the one below, where t_0 may be 2M.
const std::vector<u64> kWideModuli = {(u64{1} << 32) + 15,
                                      (u64{1} << 61) - 1,
                                      u64{1} << 61,
                                      4611686018427387847,
                                      (u64{1} << 62) - 1,
                                      1000000000000000009,
                                      u64{1} << 32,
                                      (u64{1} << 32) - 5,
                                      (u64{1} << 31) - 1,
                                      1000000007,
                                      499122177,
                                      499122176,
                                      65537,
                                      3,
                                      2};

// Every count and both output widths against x mod M and Crt's own loop, at
// every length up to 140 (every count of vectors past the steps of four, and
// every tail past the vectors, with none, one or two steps before them) and
// at 5000; the 32-bit outputs also in place over the residues modulo p_0, and
// never past the end.
TEST_P(Recombiner, EveryCountAgreesWithExactArithmeticAndCrt) {
  const Isa isa = GetParam();
  EXPECT_EQ(modulus::combine_wide_kernel() != nullptr,
            isa != Isa::kPortable && isa != Isa::kLanes16);
  std::mt19937_64 rng(61);
  constexpr u32 kUntouched = 0xDEADBEEF;
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 140; ++n) lengths.push_back(n);
  lengths.push_back(5000);
  for (std::size_t count = 2; count <= Crt::kMaxCount; ++count) {
    for (u64 m : kWideModuli) {
      const ModArith arith(m);
      const Crt crt(count, arith);
      const modulus::Recombiner recombiner(count, arith);
      const std::vector<Big> xs = wide_integers_to_try(count, m, rng);
      for (std::size_t n : lengths) {
        const WideResidues in = wide_residues_of(xs, count, n * 37, n, m);
        std::vector<const u32*> pointers;
        for (const std::vector<u32>& r : in.r) pointers.push_back(r.data());
        const auto where = [&](std::size_t i) {
          return ::testing::Message()
                 << count << " primes, M " << m << ", length " << n << ", case " << i;
        };
        std::vector<u64> out(n + 1, kUntouched), scalar(n);
        recombiner.combine(pointers.data(), n, out.data());
        crt.combine(pointers.data(), n, scalar.data());
        ASSERT_EQ(out[n], kUntouched) << where(n);
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(out[i], in.expected[i]) << where(i);
          ASSERT_EQ(scalar[i], in.expected[i]) << where(i);
        }
        if (!arith.narrow()) continue;
        std::vector<u32> narrow(n + 1, kUntouched);
        recombiner.combine(pointers.data(), n, narrow.data());
        ASSERT_EQ(narrow[n], kUntouched) << where(n);
        std::vector<u32> over = in.r[0];
        std::vector<const u32*> in_place = pointers;
        in_place[0] = over.data();
        recombiner.combine(in_place.data(), n, over.data());
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(narrow[i], in.expected[i]) << "32-bit, " << where(i);
          ASSERT_EQ(over[i], in.expected[i]) << "in place, " << where(i);
        }
      }
    }
  }
}

}  // namespace
}  // namespace esym
