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

// Other counts and 64-bit outputs take Crt's loop.
TEST_P(Recombiner, OtherCountsAndWideOutputsAsCrt) {
  std::mt19937_64 rng(7);
  const ModArith arith(1000000007);
  for (std::size_t count = 2; count <= Crt::kMaxCount; ++count) {
    std::vector<std::vector<u32>> residues(count);
    std::vector<const u32*> pointers;
    for (std::size_t j = 0; j < count; ++j) {
      for (int i = 0; i < 50; ++i)
        residues[j].push_back(static_cast<u32>(rng() % kTransformPrimes[j]));
      pointers.push_back(residues[j].data());
    }
    const Crt crt(count, arith);
    const modulus::Recombiner recombiner(count, arith);
    std::vector<u32> narrow(50), expected_narrow(50);
    std::vector<u64> wide(50), expected_wide(50);
    recombiner.combine(pointers.data(), 50, narrow.data());
    crt.combine(pointers.data(), 50, expected_narrow.data());
    recombiner.combine(pointers.data(), 50, wide.data());
    crt.combine(pointers.data(), 50, expected_wide.data());
    EXPECT_EQ(narrow, expected_narrow) << count;
    EXPECT_EQ(wide, expected_wide) << count;
  }
}

}  // namespace
}  // namespace esym
