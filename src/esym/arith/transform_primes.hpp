// The primes the transforms work modulo: each p has 2^23 | p - 1 and 4p < 2^32,
// largest first. Products modulo any other M are formed modulo the first few
// of the kCrtPrimes largest and recombined (arith/crt.hpp); the rest are
// moduli that users ask for, whose products are formed modulo themselves.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "esym/arith/mod.hpp"
namespace esym {
inline constexpr std::array<std::uint32_t, 8> kTransformPrimes = {
    998244353, 897581057, 880803841, 754974721, 645922817, 595591169, 469762049, 167772161};
inline constexpr std::size_t kCrtPrimes = 6;

static_assert(kTransformPrimes[0] == MOD, "MOD's kernels are the first prime's");
static_assert(
    [] {
      for (std::size_t i = 0; i < kTransformPrimes.size(); ++i) {
        const std::uint32_t p = kTransformPrimes[i];
        if (!detail::is_prime(p) || (p - 1) % (1u << kMaxLog2TransformLength) != 0 ||
            4ull * p >= (1ull << 32) || (i > 0 && p >= kTransformPrimes[i - 1]))
          return false;
      }
      return true;
    }(),
    "each is a prime p with 2^23 | p - 1 and 4p < 2^32, largest first");
}  // namespace esym
