// The answer and e_0 .. e_D modulo any M, 2 <= M < 2^62, from the products
// of modulus/product.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "esym/arith/mod_arith.hpp"
#include "esym/modulus/product.hpp"  // Coefficients

namespace esym::modulus {

// 1/n modulo M for the weighted sum: n's inverse when gcd(n, M) = 1, and 0
// when M divides n, as for MOD. Any other n has no inverse and the sum is
// undefined: throws std::domain_error, "n = 6 is not invertible modulo 4:
// gcd(n, M) = 2".
std::uint64_t inverse_of_count(std::size_t n, const ModArith& m);

// How many low coefficients of prod (t + a_i) the weighted sum uses for n
// values and parameter k: the weights c_j vanish from j = (k mod M) + 1 on.
std::size_t coefficients_used(std::size_t n, std::int64_t k, const ModArith& m);

// The weighted sum -sum_{j=1..n} c_j r_j, c_j = prod_{i<=j} (i - 1 - k) / n,
// of r_j = e_{n-j} given as low[j] for j < n (as far as the weights reach)
// and r_n = leading, with inv_n from inverse_of_count().
template <class T>
std::uint64_t weighted_sum_of_reversed(std::span<const T> low, std::size_t n, std::uint64_t leading,
                                       std::int64_t k, std::uint64_t inv_n, const ModArith& m);

// The whole computation on residues a_i modulo M, which it overwrites.
// Requires values.size() >= 1; throws as inverse_of_count() does, before
// any product.
template <class T>
std::uint64_t answer(Coefficients<T>& values, std::int64_t k, const ModArith& m);

// e_0 .. e_D, D = min(max_degree, n), of residues a_i modulo M, which it
// overwrites.
template <class T>
std::vector<std::uint64_t> elementary(Coefficients<T>& values, std::size_t max_degree,
                                      const ModArith& m);

}  // namespace esym::modulus
