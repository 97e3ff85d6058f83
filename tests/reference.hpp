// Plain, obviously correct versions of what esym computes, for the tests to
// compare against, and random inputs with a fixed seed.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "esym/arith/mod.hpp"

namespace esym::test {

inline std::int64_t mul_mod(std::int64_t a, std::int64_t b) {
  return std::int64_t{to_residue(a)} * to_residue(b) % MOD;
}

// The schoolbook product.
inline std::vector<int> naive_product(std::span<const int> a, std::span<const int> b) {
  if (a.empty() || b.empty()) return {};
  std::vector<int> c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      c[i + j] = static_cast<int>((c[i + j] + mul_mod(a[i], b[j])) % MOD);
  return c;
}

// e_0 .. e_n of prod (1 + a_i t), one factor at a time: multiplying by
// (1 + a t) adds a * e_{j-1} to each e_j.
inline std::vector<int> naive_elementary(std::span<const int> values) {
  std::vector<int> e(values.size() + 1, 0);
  e[0] = 1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int64_t a = to_residue(values[i]);
    for (std::size_t j = i + 1; j >= 1; --j) e[j] = static_cast<int>((e[j] + a * e[j - 1]) % MOD);
  }
  return e;
}

// The weighted sum straight from its definition, from e = {e_0, ..., e_n}:
// e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}.
inline int naive_weighted_sum(std::span<const int> e, std::int64_t k) {
  const auto n = static_cast<std::int64_t>(e.size()) - 1;
  std::int64_t falling = 1;  // k (k-1) ... (k-j+1)
  std::int64_t sum = 0;
  for (std::int64_t j = 0; j <= n; ++j) {
    const std::int64_t sign = j % 2 == 0 ? 1 : MOD - 1;
    const std::int64_t weight = mul_mod(mul_mod(sign, falling), Pow(n, -j));
    sum = (sum + mul_mod(weight, e[static_cast<std::size_t>(n - j)])) % MOD;
    falling = mul_mod(falling, k - j);
  }
  return to_residue(e.back() - sum);
}

// The same for a count n given apart from e, which need only hold r_j =
// e_{n-j} for j = 0 .. J, where J is at least k's residue or n: the weights
// of the terms past it vanish. 1/n is the inverse of n's residue, 0 when MOD
// divides n.
inline int naive_weighted_sum_with_count(std::span<const int> reversed, std::int64_t n,
                                         std::int64_t k) {
  std::int64_t falling = 1;
  std::int64_t sum = 0;
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(reversed.size()) && j <= n; ++j) {
    const std::int64_t sign = j % 2 == 0 ? 1 : MOD - 1;
    const std::int64_t weight = mul_mod(mul_mod(sign, falling), Pow(Pow(n, -1), j));
    sum = (sum + mul_mod(weight, reversed[static_cast<std::size_t>(j)])) % MOD;
    falling = mul_mod(falling, k - j);
  }
  return to_residue(reversed[0] - sum);
}

inline int naive_answer(std::span<const int> values, std::int64_t k) {
  return naive_weighted_sum(naive_elementary(values), k);
}

// prod (x + a_i), directly.
inline std::int64_t product_of_linear_factors_at(std::span<const int> values, std::int64_t x) {
  std::int64_t y = 1;
  for (int a : values) y = mul_mod(y, x + a);
  return y;
}

// The monic polynomial with low coefficients `low` (leading 1 implied) at x.
inline std::int64_t monic_at(std::span<const std::uint32_t> low, std::int64_t x) {
  std::int64_t y = 1;
  for (auto it = low.rbegin(); it != low.rend(); ++it) y = (mul_mod(y, x) + *it) % MOD;
  return y;
}

inline std::mt19937_64& rng() {
  static std::mt19937_64 generator(20261218);
  return generator;
}

inline std::vector<int> random_residues(std::size_t n) {
  std::uniform_int_distribution<int> dist(0, MOD - 1);
  std::vector<int> v(n);
  for (int& x : v) x = dist(rng());
  return v;
}

// Any 32-bit integers, with a good share of zeros, negatives and extremes.
inline std::vector<int> random_ints(std::size_t n) {
  std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<int> v(n);
  for (int& x : v) {
    switch (pick(rng())) {
      case 0:
        x = 0;
        break;
      case 1:
        x = INT32_MIN;
        break;
      case 2:
        x = -MOD;
        break;
      default:
        x = any(rng());
    }
  }
  return v;
}

}  // namespace esym::test
