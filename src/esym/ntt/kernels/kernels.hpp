// The whole transforms, forward and inverse, of one set of kernels, and
// its table of entry points.
//
// Stages. A stage with half-block length len >= width works on whole vectors
// with one twiddle per block. The last stages of the forward transform (the
// first of the inverse), len < width, pair lanes inside vectors: two vectors
// are rearranged so that one holds the first and the other the second end of
// every butterfly, and between stages one two-vector permutation per vector
// moves to the next stage's pairing. The stages with whole vectors go in
// pairs, loaded and stored once for both; when their number is odd, the one
// left over, len = W, goes with the in-vector stages, whose pairs of vectors
// are its blocks. Transforms longer than kCacheBlock do two stages and
// recurse into their quarters (nodes 4r to 4r + 3), so the remaining stages
// run on data that fits in cache.
//
// Generic kernel code, compiled once for each set of kernels (see
// butterflies.hpp).
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {
inline constexpr std::size_t kField = ESYM_FIELD_INDEX;
using F = montgomery::Field<kTransformPrimes[kField]>;
using S = Vector<F>;
}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD

#include "esym/ntt/kernels/butterflies.hpp"
#include "esym/ntt/kernels/in_vector_stages.hpp"
#include "esym/ntt/kernels/leaves.hpp"
#include "esym/ntt/kernels/stage_pairs.hpp"
#include "esym/ntt/kernels/weighted_sum.hpp"

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

inline void pointwise(u32* out, const u32* a, const u32* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + W <= n; i += W)
    S::store(out + i, S::mont(reduce_2p(S::load(a + i)), reduce_2p(S::load(b + i))));
  if (i < n) kPortableKernels[kField].pointwise(out + i, a + i, b + i, n - i);
}

inline void scale(u32* out, const u32* a, std::size_t n, u32 factor) {
  const Twiddle f = twiddle(factor);
  std::size_t i = 0;
  for (; i + W <= n; i += W) S::store(out + i, scaled(S::load(a + i), f));
  if (i < n) kPortableKernels[kField].scale(out + i, a + i, n - i, factor);
}

inline void split_halves(u32* a, const u32* low, const u32* high, std::size_t h, std::size_t begin,
                         std::size_t end, const TwistView& w) {
  if constexpr (W > 1) {
    if (w.run < W) return kPortableKernels[kField].split_halves(a, low, high, h, begin, end, w);
  }
  const V two_p = S::set1(P2);
  for (std::size_t run = begin; run < end; run += w.run) {
    const Twiddle step = twiddle(w.high[run / w.run]);
    for (std::size_t r = 0; r < w.run; r += W) {
      const std::size_t j = run + r;
      const V x = reduce_2p(S::load(low + j));
      const V y = high != nullptr ? reduce_2p(S::load(high + j)) : S::set1(0);
      S::store(a + j, S::add(x, y));
      const V twisted = S::mont(S::sub(S::add(x, two_p), y), S::load(w.low + r));
      S::store(a + h + j, scaled(twisted, step));
    }
  }
}

inline void join_halves(u32* a, std::size_t h, std::size_t begin, std::size_t end,
                        const TwistView& w) {
  if constexpr (W > 1) {
    if (w.run < W) return kPortableKernels[kField].join_halves(a, h, begin, end, w);
  }
  const V two_p = S::set1(P2);
  for (std::size_t run = begin; run < end; run += w.run) {
    const Twiddle step = twiddle(w.high[run / w.run]);
    for (std::size_t r = 0; r < w.run; r += W) {
      const std::size_t j = run + r;
      const V c = S::load(a + j);
      const V d = scaled(S::mont(S::load(a + h + j), S::load(w.low + r)), step);
      S::store(a + j, reduce_2p(S::add(c, d)));
      S::store(a + h + j, reduce_2p(S::sub(S::add(c, two_p), d)));
    }
  }
}

inline void forward(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                    const u32* times) {
  if constexpr (W > 1) {
    if (n < 2 * W)
      return kPortableKernels[kField].forward(a, n, node, tw, times);  // too short for vectors
  }
  if (n > kCacheBlock) {
    // Two stages, then the quarters: nodes 4r .. 4r + 3.
    forward_stage_pair(a, n, n / 2, node, tw);
    for (std::size_t h = 0; h < 4; ++h)
      forward(a + h * (n / 4), n / 4, 4 * node + h, tw, times ? times + h * (n / 4) : nullptr);
    return;
  }
  std::size_t len = n / 2;
  for (; len / 2 >= W; len /= 4) forward_stage_pair(a, n, len, node, tw);
  if constexpr (W > 1) {
    in_vectors<true>(a, n, node, tw, times, 0, len == W);
  } else {
    if (len >= W) single_stage<false>(a, n, len, node, tw);
    if (times != nullptr) pointwise(a, a, times, n);
  }
}

inline void inverse(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                    const u32* source, u32 factor) {
  if constexpr (W > 1) {
    if (n < 2 * W) return kPortableKernels[kField].inverse(a, n, node, tw, source, factor);
  }
  if (n > kCacheBlock) {
    for (std::size_t h = 0; h < 4; ++h)
      inverse(a + h * (n / 4), n / 4, 4 * node + h, tw, source ? source + h * (n / 4) : nullptr,
              factor);
    inverse_stage_pair(a, n, n / 4, node, tw);
    return;
  }
  // The stages from len = W up to n / 2 go in pairs. With vectors an odd
  // one out is the first, len = W, which the in-vector pass takes; without,
  // it is the last.
  std::size_t len = W;
  if constexpr (W > 1) {
    const bool with_stage_w = log2(n / W) % 2 == 1;
    in_vectors<false>(a, n, node, tw, source, factor, with_stage_w);
    if (with_stage_w) len = 2 * W;
  } else if (source != nullptr) {
    scale(a, source, n, factor);
  }
  for (; 4 * len <= n; len *= 4) inverse_stage_pair(a, n, len, node, tw);
  if (len < n) single_stage<true>(a, n, len, node, tw);
}

constexpr KernelTable table() {
  return {&forward,     &inverse,   &forward_top, &forward_top_half, &inverse_top,   &split_halves,
          &join_halves, &pointwise, &scale,       &expand_leaves,    &weighted_terms};
}

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
