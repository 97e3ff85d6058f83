#include "esym/tree/answer.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/arith/native_fields.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/runtime/phase_times.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

// The floor residue of k modulo F's prime.
template <class F>
std::uint32_t residue_of(std::int64_t k) {
  const std::int64_t r = k % static_cast<std::int64_t>(F::P);
  return static_cast<std::uint32_t>(r < 0 ? r + F::P : r);
}

// The largest j whose weight c_j can be nonzero.
template <class F>
std::size_t last_weighted(std::size_t n, std::int64_t k) {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(n), residue_of<F>(k)));
}

// weighted_sum_of_reversed() modulo F's prime, transform prime `prime`.
template <class F>
std::uint32_t weighted_sum_in(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                              std::uint32_t leading, std::int64_t k, std::size_t prime) {
  const phase_times::Timer timer(phase_times::kSum);
  using u32 = std::uint32_t;
  using u64 = std::uint64_t;
  const u32 inv_n = F::pow(n % F::P, F::P - 2);
  const u32 inv_n_m = F::to_montgomery(inv_n);
  const u32 k_mod = residue_of<F>(k);
  const std::size_t last = last_weighted<F>(n, k);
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
    const u32 f = F::canonical_from_2p(
        F::mul(static_cast<u32>((first - 1 + F::P - k_mod) % F::P), F::to_montgomery(inv_n_m)));
    u32 c = F::to_montgomery(1);
    sums[b] = ntt::weighted_terms(terms, end - first, &c, f, inv_n_m, prime);
    products[b] = F::canonical_from_2p(F::reduce(c));
  });
  u64 sum = 0, before = 1;  // before: the product of the blocks so far
  for (std::size_t b = 0; b < blocks; ++b) {
    sum = (sum + before * sums[b]) % F::P;
    before = before * products[b] % F::P;
  }
  return static_cast<u32>((F::P - sum) % F::P);
}

}  // namespace

int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                             std::uint32_t leading, std::int64_t k) {
  return static_cast<int>(weighted_sum_in<montgomery::Mod>(low, shift, n, leading, k, 0));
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

std::size_t coefficients_used(std::size_t n, std::int64_t k) {
  return last_weighted<montgomery::Mod>(n, k) + 1;
}

std::uint32_t answer_in_place_modulo(Residues& values, std::int64_t k, std::size_t prime) {
  std::uint32_t result = 0;
  with_native_field(prime, [&](auto field) {
    using F = decltype(field);
    const std::size_t n = values.size();
    const std::size_t zeros = drop_zeros(values);
    const std::size_t wanted = last_weighted<F>(n, k) + 1;
    expand_product(values, wanted > zeros ? wanted - zeros : 0, {}, prime);
    result = weighted_sum_in<F>(values, zeros, n, 1, k, prime);
  });
  return result;
}

std::size_t expand_dropping_zeros_modulo(Residues& values, std::size_t prime) {
  const std::size_t zeros = drop_zeros(values);
  expand_product(values, std::numeric_limits<std::size_t>::max(), {}, prime);
  return zeros;
}

int answer_in_place(Residues& values, std::int64_t k) {
  const std::size_t n = values.size();
  const std::size_t zeros = expand_dropping_zeros(values, coefficients_used(n, k));
  return weighted_sum_of_reversed(values, zeros, n, 1, k);
}

}  // namespace esym
