// The weighted sum of the answer, whose weights are running products.
//
// Generic kernel code, compiled once for each set of kernels (see
// butterflies.hpp).
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

// See ntt::weighted_terms. The terms are cut into W runs, a lane each,
// whose chains of products run side by side from weight 1; their products
// and sums are joined in order at the end, and the few terms after the
// last whole run follow one by one. More runs than lanes would overlap two
// chains, but the runs are also the streams the terms are read in, and W
// streams read better than 2W (the 'sum' phase of ESYM_PHASE_TIMES; see
// docs/performance.md, weighted sum).
inline u32 weighted_terms(const u32* e, std::size_t count, u32* c, u32 f, u32 step) {
  using mg = F;
  // f_i = f + i step: Montgomery's form is linear.
  const auto factor_at = [f, step](std::size_t i) {
    return static_cast<u32>((f + std::uint64_t{i % mg::P} * step) % mg::P);
  };
  const std::size_t run = count / W;
  alignas(64) u32 lanes[W];
  for (std::size_t l = 0; l < W; ++l) lanes[l] = factor_at(l * run);
  const V p = S::set1(mg::P), steps = S::set1(step);
  V factor = S::load(lanes), weight = S::set1(mg::to_montgomery(1)), sum = S::set1(0);
  for (std::size_t i = 0; i < run; ++i) {
    for (std::size_t l = 0; l < W; ++l) lanes[l] = e[l * run + i];
    weight = S::mont(weight, factor);  // [0, 2p)
    sum = reduce_2p(S::add(sum, S::mont(weight, S::load(lanes))));
    factor = S::add(factor, steps);
    factor = S::min(factor, S::sub(factor, p));
  }
  // Run l's terms have the weight c * P_0 ... P_{l-1} more than it gave them.
  alignas(64) u32 products[W], sums[W];
  S::store(products, weight);
  S::store(sums, sum);
  u32 carry = *c, total = 0;
  for (std::size_t l = 0; l < W; ++l) {
    total = montgomery::reduce_below(total + mg::canonical_from_2p(mg::mul(carry, sums[l])), mg::P);
    carry = mg::mul(carry, products[l]);
  }
  for (std::size_t i = W * run; i < count; ++i) {
    carry = mg::mul(carry, factor_at(i));
    total = montgomery::reduce_below(total + mg::canonical_from_2p(mg::mul(carry, e[i])), mg::P);
  }
  *c = carry;
  return total;
}

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
