#include "esym/answer.hpp"

#include "esym/mod.hpp"
#include "esym/product_tree.hpp"

namespace esym {

int weighted_sum_of_reversed(std::span<const std::uint32_t> reversed, std::uint32_t leading,
                             std::int64_t k) {
  using u64 = std::uint64_t;
  const std::size_t n = reversed.size();
  const u64 inv_n = static_cast<u64>(Pow(static_cast<std::int64_t>(n), MOD - 2));
  const u64 k_mod = static_cast<u64>(to_residue(k));
  u64 c = 1;
  u64 sum = 0;
  // The weights vanish from j = k_mod + 1 on, and stay 0.
  for (std::size_t j = 1; j <= n && c != 0; ++j) {
    const u64 falling = (k_mod + MOD - (j - 1) % MOD) % MOD;  // k - j + 1
    c = c * (MOD - falling) % MOD * inv_n % MOD;               // c_j = -c_{j-1} (k-j+1) / n
    const u64 e = j < n ? reversed[j] : leading;                    // e_{n-j}
    sum = (sum + c * e) % MOD;
  }
  return static_cast<int>((MOD - sum) % MOD);
}

int answer_in_place(std::vector<std::uint32_t>& values, std::int64_t k) {
  expand_product(values);
  return weighted_sum_of_reversed(values, 1, k);
}

}  // namespace esym
