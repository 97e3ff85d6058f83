#include "esym/answer.hpp"

#include <algorithm>

#include "esym/mod.hpp"
#include "esym/product_tree.hpp"

namespace esym {

namespace {

// The largest j whose weight c_j can be nonzero.
std::size_t last_weighted(std::size_t n, std::int64_t k) {
  return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), to_residue(k)));
}

}  // namespace

int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift,
                             std::size_t n, std::uint32_t leading, std::int64_t k) {
  using u64 = std::uint64_t;
  const u64 inv_n = static_cast<u64>(Pow(static_cast<std::int64_t>(n), MOD - 2));
  const u64 k_mod = static_cast<u64>(to_residue(k));
  const std::size_t last = last_weighted(n, k);
  u64 c = 1;
  u64 sum = 0;
  for (std::size_t j = 1; j <= last; ++j) {
    c = c * (MOD - (k_mod + 1 - j)) % MOD * inv_n % MOD;  // c_j = -c_{j-1} (k-j+1) / n
    const u64 r = j < shift ? 0 : j < n ? low[j - shift] : leading;  // e_{n-j}
    sum = (sum + c * r) % MOD;
  }
  return static_cast<int>((MOD - sum) % MOD);
}

int answer_in_place(std::vector<std::uint32_t>& values, std::int64_t k) {
  const std::size_t n = values.size();
  // A zero value is the factor t of prod (t + a_i): it shifts the product and
  // costs nothing to multiply by.
  values.erase(std::remove(values.begin(), values.end(), 0u), values.end());
  const std::size_t zeros = n - values.size();
  const std::size_t last = last_weighted(n, k);
  expand_product(values, last >= zeros ? last - zeros + 1 : 0);
  return weighted_sum_of_reversed(values, zeros, n, 1, k);
}

}  // namespace esym
