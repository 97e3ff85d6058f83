// The leaves of the product tree: runs of kLeafSize factors multiplied out
// one factor at a time, a leaf a lane.
//
// Generic kernel code, compiled once for each set of kernels (see
// butterflies.hpp).
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

// W leaves at once, one a lane: c[k] holds coefficient k of each leaf's
// product so far, whose leading 1 is implied, so factor d takes d
// products and no shuffles. The leaves go into lanes and back through a
// transposed copy.
inline void expand_leaves_across(u32* block) {
  alignas(64) u32 lanes[kLeafSize][W];
  for (std::size_t l = 0; l < W; ++l)
    for (std::size_t d = 0; d < kLeafSize; ++d) lanes[d][l] = block[l * kLeafSize + d];
  const V r2 = S::set1(F::kR2);
  V c[kLeafSize];
  for (std::size_t d = 0; d < kLeafSize; ++d) {
    // (t^d + c_{d-1} t^{d-1} + ... + c_0) (t + a), all in [0, 2p).
    const V a = S::mont(S::load(lanes[d]), r2);
    c[d] = d > 0 ? reduce_2p(S::add(c[d - 1], a)) : a;
    for (std::size_t k = d; k-- > 1;) c[k] = reduce_2p(S::add(c[k - 1], S::mont(c[k], a)));
    if (d > 0) c[0] = S::mont(c[0], a);
  }
  for (std::size_t k = 0; k < kLeafSize; ++k) S::store(lanes[k], c[k]);
  for (std::size_t l = 0; l < W; ++l)
    for (std::size_t k = 0; k < kLeafSize; ++k) block[l * kLeafSize + k] = lanes[k][l];
}
// Replaces each of `leaves` runs of kLeafSize residues a_i by the low
// coefficients of prod (t + a_i), in Montgomery form and [0, 2p).
inline void expand_leaves(u32* a, std::size_t leaves) {
  std::size_t leaf = 0;
  for (; leaf + W <= leaves; leaf += W) expand_leaves_across(a + leaf * kLeafSize);
  if (leaf == leaves) return;
  // The last few, beside leaves of zeros.
  u32 padded[W * kLeafSize] = {};
  const std::size_t words = (leaves - leaf) * kLeafSize;
  std::copy(a + leaf * kLeafSize, a + leaf * kLeafSize + words, padded);
  expand_leaves_across(padded);
  std::copy(padded, padded + words, a + leaf * kLeafSize);
}

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
