#include "esym/answer.hpp"

#include <algorithm>
#include <vector>

#include "esym/mod.hpp"
#include "esym/parallel.hpp"
#include "esym/phase_times.hpp"
#include "esym/product_tree.hpp"

namespace esym {

namespace {

// The largest j whose weight c_j can be nonzero.
std::size_t last_weighted(std::size_t n, std::int64_t k) {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(n), to_residue(k)));
}

}  // namespace

int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                             std::uint32_t leading, std::int64_t k) {
  using u64 = std::uint64_t;
  const phase_times::Timer timer(phase_times::kSum);
  const u64 inv_n = static_cast<u64>(Pow(static_cast<std::int64_t>(n), MOD - 2));
  const u64 k_mod = static_cast<u64>(to_residue(k));
  const std::size_t last = last_weighted(n, k);
  // c_j = f_1 f_2 ... f_j with f_j = -(k - j + 1) / n. The terms j = 1 .. last
  // go in blocks to the threads: block b finds the product P_b of its f_j and
  // its sum S_b with the weights counted from 1 at its start; then
  // sum = S_0 + P_0 S_1 + P_0 P_1 S_2 + ...
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::size_t blocks = (last + kBlock - 1) / kBlock;
  std::vector<u64> products(blocks), sums(blocks);
  parallel::for_each(blocks, [&](std::size_t b, std::size_t) {
    u64 c = 1, sum = 0;
    for (std::size_t j = 1 + b * kBlock; j <= std::min(last, (b + 1) * kBlock); ++j) {
      c = c * (MOD - (k_mod + 1 - j)) % MOD * inv_n % MOD;
      const u64 r = j < shift ? 0 : j < n ? low[j - shift] : leading;  // e_{n-j}
      sum = (sum + c * r) % MOD;
    }
    products[b] = c;
    sums[b] = sum;
  });
  u64 sum = 0, before = 1;  // before: the product of the blocks so far
  for (std::size_t b = 0; b < blocks; ++b) {
    sum = (sum + before * sums[b]) % MOD;
    before = before * products[b] % MOD;
  }
  return static_cast<int>((MOD - sum) % MOD);
}

std::size_t expand_dropping_zeros(std::vector<std::uint32_t>& values, std::size_t wanted) {
  const std::size_t n = values.size();
  values.erase(std::remove(values.begin(), values.end(), 0u), values.end());
  const std::size_t zeros = n - values.size();
  expand_product(values, wanted > zeros ? wanted - zeros : 0);
  return zeros;
}

int answer_in_place(std::vector<std::uint32_t>& values, std::int64_t k) {
  const std::size_t n = values.size();
  const std::size_t zeros = expand_dropping_zeros(values, last_weighted(n, k) + 1);
  return weighted_sum_of_reversed(values, zeros, n, 1, k);
}

}  // namespace esym
