#include "esym/tree/answer.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/runtime/phase_times.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

constexpr std::uint32_t kOneMontgomery = montgomery::Mod::to_montgomery(1);

// The largest j whose weight c_j can be nonzero.
std::size_t last_weighted(std::size_t n, std::int64_t k) {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(n), to_residue(k)));
}

}  // namespace

int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                             std::uint32_t leading, std::int64_t k) {
  const phase_times::Timer timer(phase_times::kSum);
  using mg = montgomery::Mod;
  using u32 = std::uint32_t;
  using u64 = std::uint64_t;
  const auto inv_n = static_cast<u32>(Pow(static_cast<std::int64_t>(n), MOD - 2));
  const u32 inv_n_m = mg::to_montgomery(inv_n);
  const std::int64_t k_mod = to_residue(k);
  const std::size_t last = last_weighted(n, k);
  // c_j = f_1 f_2 ... f_j with f_j = (j - 1 - k) / n. The terms j = 1 .. last
  // go in blocks to the threads: block b finds the product P_b of its f_j and
  // its sum S_b with the weights counted from 1 at its start (by the vector
  // kernels, ntt::weighted_terms); then sum = S_0 + P_0 S_1 + P_0 P_1 S_2 + ...
  constexpr std::size_t kBlock = kSplitSumTerms;
  const std::size_t blocks = (last + kBlock - 1) / kBlock;
  std::vector<u64> products(blocks), sums(blocks);
  parallel::for_each(blocks, [&](std::size_t b, std::size_t) {
    const std::size_t first = 1 + b * kBlock, end = std::min(last, (b + 1) * kBlock) + 1;
    // e_{n-j} for j in [first, end): low[j - shift], or in the first and last
    // blocks 0 below shift and the leading coefficient at n.
    const u32* terms = low.data() + (first - std::min(first, shift));
    std::vector<u32> edge;
    if (first < shift || end > n) {
      edge.reserve(end - first);
      for (std::size_t j = first; j < end; ++j)
        edge.push_back(j < shift ? 0 : j < n ? low[j - shift] : leading);
      terms = edge.data();
    }
    const auto j = static_cast<std::int64_t>(first);
    const u32 f = mg::canonical_from_2p(
        mg::mul(static_cast<u32>(to_residue(j - 1 - k_mod)), mg::to_montgomery(inv_n_m)));
    u32 c = kOneMontgomery;
    sums[b] = ntt::weighted_terms(terms, end - first, &c, f, inv_n_m);
    products[b] = mg::canonical_from_2p(mg::reduce(c));
  });
  u64 sum = 0, before = 1;  // before: the product of the blocks so far
  for (std::size_t b = 0; b < blocks; ++b) {
    sum = (sum + before * sums[b]) % MOD;
    before = before * products[b] % MOD;
  }
  return static_cast<int>((MOD - sum) % MOD);
}

std::size_t drop_zeros(Residues& values) {
  const phase_times::Timer timer(phase_times::kSetUp);
  const std::size_t n = values.size();
  // Zeros are rare: looking for them on the threads first saves the serial
  // pass that drops them.
  std::atomic<bool> any_zero{false};
  const std::uint32_t* const data = values.data();
  parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
    if (std::find(data + begin, data + end, 0u) != data + end)
      any_zero.store(true, std::memory_order_relaxed);
  });
  if (any_zero.load(std::memory_order_relaxed))
    values.erase(std::remove(values.begin(), values.end(), 0u), values.end());
  return n - values.size();
}

std::size_t expand_dropping_zeros(Residues& values, std::size_t wanted) {
  const std::size_t zeros = drop_zeros(values);
  expand_product(values, wanted > zeros ? wanted - zeros : 0);
  return zeros;
}

std::size_t coefficients_used(std::size_t n, std::int64_t k) { return last_weighted(n, k) + 1; }

int answer_in_place(Residues& values, std::int64_t k) {
  const std::size_t n = values.size();
  const std::size_t zeros = expand_dropping_zeros(values, coefficients_used(n, k));
  return weighted_sum_of_reversed(values, zeros, n, 1, k);
}

}  // namespace esym
