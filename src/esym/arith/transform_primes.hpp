// The primes the transforms work modulo: each p has 2^23 | p - 1 and 4p < 2^32,
// largest first. Products modulo any other M are formed modulo the first few
// and recombined (arith/crt.hpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
namespace esym {
inline constexpr std::array<std::uint32_t, 6> kTransformPrimes = {998244353, 897581057, 880803841, 754974721, 645922817, 595591169};
}
