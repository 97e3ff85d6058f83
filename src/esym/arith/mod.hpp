// The prime field every computation of esym lives in.
//
// A residue is an int in [0, MOD). Products of residues are formed in 64 bits
// and reduced there; nothing relies on a truncating remainder of a negative
// number, so every helper here accepts any 32-bit input and returns a residue.
#pragma once

#include <cstddef>
#include <cstdint>

namespace esym {

inline constexpr int MOD = 998244353;
// 3 generates the multiplicative group of MOD.
inline constexpr int kPrimitiveRoot = 3;
// MOD - 1 = 119 * 2^23: the longest power-of-two transform the field allows.
inline constexpr int kMaxLog2TransformLength = 23;
inline constexpr std::size_t kLongestTransform = std::size_t{1} << kMaxLog2TransformLength;

// The floor residue of any integer: x mod MOD in [0, MOD), also for x < 0.
constexpr int to_residue(std::int64_t x) {
  std::int64_t r = x % MOD;
  return static_cast<int>(r < 0 ? r + MOD : r);
}

// base^exponent mod MOD by square-and-multiply. Any base is accepted (it is
// reduced first); a negative exponent raises the inverse of base. Every inverse
// in the project is Pow(x, MOD - 2), which maps 0 to 0.
constexpr int Pow(std::int64_t base, std::int64_t exponent) {
  std::int64_t b = to_residue(base);
  if (exponent < 0) {
    b = Pow(b, MOD - 2);
    exponent = -exponent;
  }
  std::int64_t result = 1;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = result * b % MOD;
    b = b * b % MOD;
  }
  return static_cast<int>(result);
}

namespace detail {
constexpr bool is_prime(std::int64_t p) {
  if (p < 2) return false;
  for (std::int64_t d = 2; d * d <= p; ++d)
    if (p % d == 0) return false;
  return true;
}
}  // namespace detail

static_assert(detail::is_prime(MOD), "MOD must be prime");
static_assert((MOD - 1) % (1 << kMaxLog2TransformLength) == 0,
              "2^23 must divide MOD - 1 for transforms of length up to 2^23");
static_assert((MOD - 1) == 119 * (1 << kMaxLog2TransformLength),
              "MOD - 1 = 2^23 * 7 * 17: the checks below cover every prime factor");
static_assert(Pow(kPrimitiveRoot, (MOD - 1) / 2) != 1 && Pow(kPrimitiveRoot, (MOD - 1) / 7) != 1 &&
                  Pow(kPrimitiveRoot, (MOD - 1) / 17) != 1,
              "3 must be a primitive root of MOD");
static_assert(2LL * MOD < (1LL << 31), "a sum of two residues must fit in an int");

}  // namespace esym
