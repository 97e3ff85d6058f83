#include "oracle.hpp"

#include <algorithm>
#include <cstdint>

#include "esym/arith/mod.hpp"
#include "reference.hpp"

namespace esym::fuzz {

// The schoolbook product, summing each coefficient in 128 bits and reducing
// once: plain enough to trust, fast enough for thousands of coefficients.
std::vector<int> schoolbook(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<std::uint64_t> ra(a.size()), rb(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ra[i] = static_cast<std::uint64_t>(esym::to_residue(a[i]));
  for (std::size_t i = 0; i < b.size(); ++i)
    rb[i] = static_cast<std::uint64_t>(esym::to_residue(b[i]));
  std::vector<int> c(a.size() + b.size() - 1);
  for (std::size_t k = 0; k < c.size(); ++k) {
    unsigned __int128 sum = 0;
    const std::size_t lo = k >= rb.size() ? k - rb.size() + 1 : 0, hi = std::min(k, ra.size() - 1);
    // Residues below 2^30: each product fits 64 bits, the sum needs more.
    for (std::size_t i = lo; i <= hi; ++i) sum += static_cast<unsigned __int128>(ra[i] * rb[k - i]);
    c[k] = static_cast<int>(sum % esym::MOD);
  }
  return c;
}

// e_0 .. e_n of prod (1 + a_i t), one factor at a time in place.
std::vector<int> elementary(const std::vector<int>& values) {
  std::vector<std::uint64_t> e(values.size() + 1, 0);
  e[0] = 1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto a = static_cast<std::uint64_t>(esym::to_residue(values[i]));
    for (std::size_t j = i + 1; j >= 1; --j) e[j] = (e[j] + a * e[j - 1]) % esym::MOD;
  }
  return {e.begin(), e.end()};
}

int answer(const std::vector<int>& values, std::int64_t k) { return test::naive_answer(values, k); }

std::int64_t polynomial_at(const std::vector<int>& p, std::int64_t x) {
  std::int64_t y = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it)
    y = (test::mul_mod(y, x) + to_residue(*it)) % MOD;
  return y;
}

std::int64_t linear_factors_at(const std::vector<int>& values, std::int64_t x) {
  return test::product_of_linear_factors_at(values, x);
}

std::int64_t monic_at(std::span<const std::uint32_t> low, std::int64_t x) {
  return test::monic_at(low, x);
}

}  // namespace esym::fuzz
