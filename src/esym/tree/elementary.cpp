#include "esym/tree/elementary.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Nonzero residues are inverted in batches of this many, one power each.
constexpr std::size_t kBatch = 1024;

// Replaces nonzero residues by their inverses, a batch at a time by prefix
// products (three products a value and one inverse a batch); returns the
// product of the values.
u32 invert_all(Residues& values) {
  const std::size_t n = values.size(), batches = (n + kBatch - 1) / kBatch;
  std::vector<u64> products(batches);
  u32* const v = values.data();
  parallel::for_ranges(n, kBatch, [&](std::size_t begin, std::size_t end) {
    u64 prefix[kBatch];
    for (std::size_t first = begin; first < end; first += kBatch) {
      const std::size_t last = std::min(end, first + kBatch);
      u64 running = 1;
      for (std::size_t i = first; i < last; ++i) prefix[i - first] = running = running * v[i] % MOD;
      products[first / kBatch] = running;
      u64 inverse = static_cast<u64>(Pow(static_cast<std::int64_t>(running), MOD - 2));
      for (std::size_t i = last - 1; i > first; --i) {
        const u64 a = v[i];
        v[i] = static_cast<u32>(inverse * prefix[i - 1 - first] % MOD);
        inverse = inverse * a % MOD;
      }
      v[first] = static_cast<u32>(inverse);
    }
  });
  u64 product = 1;
  for (const u64 p : products) product = product * p % MOD;
  return static_cast<u32>(product);
}

}  // namespace

Residues low_elementary(Residues& values, std::size_t max_degree) {
  const std::size_t degree = std::min(max_degree, values.size());
  Residues e(degree + 1, 0);
  e[0] = 1;
  drop_zeros(values);
  const std::size_t m = values.size();
  if (degree == 0 || m == 0) return e;
  if (degree >= m) {
    // Every e_j up to m is wanted: the whole product of the values, whose
    // low coefficients are e_m, e_(m-1), .., e_1.
    expand_product(values);
    for (std::size_t j = 1; j <= m; ++j) e[j] = values[m - j];
    return e;
  }
  // e_j = P e_(m-j)(1/a), and e_(m-j)(1/a) is the j-th low coefficient of
  // prod (t + 1/a).
  const u64 product = invert_all(values);
  expand_product(values, degree + 1);
  for (std::size_t j = 1; j <= degree; ++j) e[j] = static_cast<u32>(product * values[j] % MOD);
  return e;
}

}  // namespace esym
