#include "esym/answer.hpp"

#include <algorithm>
#include <vector>

#include "esym/mod.hpp"
#include "esym/montgomery.hpp"
#include "esym/parallel.hpp"
#include "esym/phase_times.hpp"
#include "esym/product_tree.hpp"

namespace esym {

namespace {

constexpr std::uint32_t kOneMontgomery = montgomery::to_montgomery(1);

// The largest j whose weight c_j can be nonzero.
std::size_t last_weighted(std::size_t n, std::int64_t k) {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(n), to_residue(k)));
}

}  // namespace

int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                             std::uint32_t leading, std::int64_t k) {
  const phase_times::Timer timer(phase_times::kSum);
  namespace mg = montgomery;
  using u32 = std::uint32_t;
  using u64 = std::uint64_t;
  const auto inv_n = static_cast<u32>(Pow(static_cast<std::int64_t>(n), MOD - 2));
  const u32 inv_n_m = mg::to_montgomery(inv_n);
  const std::int64_t k_mod = to_residue(k);
  const std::size_t last = last_weighted(n, k);
  // c_j = f_1 f_2 ... f_j with f_j = (j - 1 - k) / n. The terms j = 1 .. last
  // go in blocks to the threads: block b finds the product P_b of its f_j and
  // its sum S_b with the weights counted from 1 at its start; then
  // sum = S_0 + P_0 S_1 + P_0 P_1 S_2 + ...
  // Each block is cut into kChains runs of the same form whose chains of
  // products run side by side, so that their latencies overlap.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  // From the 'sum' phase of ESYM_PHASE_TIMES on n = 2^23 - 1, k = -1, one
  // thread, median of 5: 2 chains 0.038 s, 4 chains 0.036 s, 8 chains 0.046 s.
  constexpr std::size_t kChains = 4;
  // Sums of terms below 2^61 stay below 2^63 + 2^61 by taking this multiple
  // of MOD off whenever they reach 2^63.
  constexpr u64 kHalf = u64{1} << 63;
  constexpr u64 kMultiple = kHalf / MOD * MOD;
  const std::size_t blocks = (last + kBlock - 1) / kBlock;
  std::vector<u64> products(blocks), sums(blocks);
  parallel::for_each(blocks, [&](std::size_t b, std::size_t) {
    const std::size_t first = 1 + b * kBlock, end = std::min(last, (b + 1) * kBlock) + 1;
    const std::size_t run = (end - first + kChains - 1) / kChains;
    // Per run, in Montgomery form: c, the product so far, in [0, 2p); f, the
    // next factor, a residue that grows by 1/n a step; sum, of the terms
    // c_j e_{n-j} (each below 2p * p < 2^61) not yet reduced.
    u32 c[kChains], f[kChains];
    u64 sum[kChains] = {};
    for (std::size_t r = 0; r < kChains; ++r) {
      c[r] = kOneMontgomery;
      const std::int64_t j = static_cast<std::int64_t>(first + r * run);
      f[r] = mg::canonical_from_2p(
          mg::mul(static_cast<u32>(to_residue(j - 1 - k_mod)), mg::to_montgomery(inv_n_m)));
    }
    const auto step = [&](std::size_t r, u64 e) {  // e = e_{n-j}
      c[r] = mg::mul(c[r], f[r]);
      f[r] = mg::reduce_below(f[r] + inv_n_m, mg::P);
      sum[r] += c[r] * e;
      if (sum[r] >= kHalf) sum[r] -= kMultiple;
    };
    // Steps while every run has terms left, then the rest of the shorter runs.
    const std::size_t full =
        end - first > (kChains - 1) * run ? end - first - (kChains - 1) * run : 0;
    const auto steps = [&](const auto& reversed) {
      for (std::size_t i = 0; i < full; ++i)
        for (std::size_t r = 0; r < kChains; ++r) step(r, reversed(first + r * run + i));
      for (std::size_t i = full; i < run; ++i)
        for (std::size_t r = 0; r < kChains; ++r)
          if (const std::size_t j = first + r * run + i; j < end) step(r, reversed(j));
    };
    if (first >= shift && end <= n) {  // the common case: every e_{n-j} is in low
      steps([&](std::size_t j) -> u64 { return low[j - shift]; });
    } else {
      steps([&](std::size_t j) -> u64 { return j < shift ? 0 : j < n ? low[j - shift] : leading; });
    }
    u64 product = 1, total = 0;  // plain residues
    for (std::size_t r = 0; r < kChains; ++r) {
      const u64 run_sum = mg::canonical_from_2p(mg::reduce(sum[r] % MOD));
      total = (total + product * run_sum) % MOD;
      product = product * mg::canonical_from_2p(mg::reduce(c[r])) % MOD;
    }
    products[b] = product;
    sums[b] = total;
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

std::size_t coefficients_used(std::size_t n, std::int64_t k) { return last_weighted(n, k) + 1; }

int answer_in_place(std::vector<std::uint32_t>& values, std::int64_t k) {
  const std::size_t n = values.size();
  const std::size_t zeros = expand_dropping_zeros(values, coefficients_used(n, k));
  return weighted_sum_of_reversed(values, zeros, n, 1, k);
}

}  // namespace esym
