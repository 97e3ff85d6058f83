// The transform primes whose products are formed modulo themselves, by the
// tree and the cosets: MOD, and the others users may ask for as their
// modulus. Products modulo any other M go by several primes and the Chinese
// remainder theorem (modulus/).
#pragma once

#include <cstddef>

#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"

namespace esym {

// F's index in kTransformPrimes, which the transforms take.
template <class F>
inline constexpr std::size_t kPrimeIndex = [] {
  std::size_t i = 0;
  while (kTransformPrimes[i] != F::P) ++i;
  return i;
}();

// Calls body(F{}) with F the field of transform prime `prime` (an index of
// kTransformPrimes) when it is one of those, and returns true; else false.
template <class Body>
bool with_native_field(std::size_t prime, const Body& body) {
  switch (kTransformPrimes[prime]) {
    case MOD:
      body(montgomery::Mod{});
      return true;
    case 754974721:
      body(montgomery::Field<754974721>{});
      return true;
    case 469762049:
      body(montgomery::Field<469762049>{});
      return true;
    case 167772161:
      body(montgomery::Field<167772161>{});
      return true;
    default:
      return false;
  }
}

// Whether transform prime `prime` is one of those.
inline bool is_native(std::size_t prime) {
  return with_native_field(prime, [](auto) {});
}

}  // namespace esym
