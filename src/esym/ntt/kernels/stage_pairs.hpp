// The stages with whole vectors, one twiddle per block: in pairs, loaded and
// stored once for both stages, and the first (forward) or last (inverse) two
// stages of a long transform by columns, for the threads to share.
//
// Generic kernel code, compiled once for each set of kernels (see
// butterflies.hpp).
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

template <class IsUnit, class Butterfly>
[[gnu::always_inline]] inline void butterfly_block(u32* x, std::size_t len, const Twiddle& w,
                                                   const Butterfly& butterfly) {
  for (std::size_t j = 0; j < len; j += W) butterfly(IsUnit{}, x + j, x + len + j, w);
}

// Calls butterfly(unit, x, y, w) for the vectors x, y at distance len of
// every block of the stage with half-block length len >= W; w is the
// block's twiddle, forward or (kInverse) mirrored.
template <bool kInverse, class Butterfly>
inline void for_each_butterfly(u32* a, std::size_t n, std::size_t len, std::size_t node,
                               const TwiddleView& tw, const Butterfly& butterfly) {
  const std::size_t blocks = n / (2 * len);
  if constexpr (!kInverse) {
    std::size_t b = 0;
    if (node == 0) butterfly_block<Unit>(a, len, block_twiddle(tw, 0), butterfly), b = 1;
    for (; b < blocks; ++b)
      butterfly_block<General>(a + 2 * b * len, len,
                               block_twiddle(tw, static_cast<std::ptrdiff_t>(node * blocks + b)),
                               butterfly);
  } else {
    Run r = first_run(node, blocks);
    if (node == 0) butterfly_block<Unit>(a, len, block_twiddle(tw, -1), butterfly), r = next_run(r);
    for (; r.begin < blocks; r = next_run(r))
      for (std::size_t b = r.begin; b < r.end; ++b)
        butterfly_block<General>(a + 2 * b * len, len,
                                 block_twiddle(tw, r.top - static_cast<std::ptrdiff_t>(b)),
                                 butterfly);
  }
}
// One stage on its own, forward or (kInverse) inverse: with vectors the
// in-vector pass takes it (see forward and inverse), so only the portable
// kernels come here.
template <bool kInverse>
inline void single_stage(u32* a, std::size_t n, std::size_t len, std::size_t node,
                         const TwiddleView& tw) {
  for_each_butterfly<kInverse>(
      a, n, len, node, tw,
      []<bool kUnit>(std::bool_constant<kUnit>, u32* x, u32* y, const Twiddle& w) {
        V u = S::load(x), v = S::load(y);
        if constexpr (kInverse) {
          inverse_butterfly<kUnit>(u, v, w);
        } else {
          forward_butterfly<kUnit>(u, v, w);
        }
        S::store(x, u);
        S::store(y, v);
      });
}

// Inlined by force: GCC would call it once per block of the AVX-512
// forward transform, which has two sites.
template <class IsUnit, class Quad>
[[gnu::always_inline]] inline void quad_block(u32* x, std::size_t q, const TwiddleView& tw,
                                              std::ptrdiff_t w, std::ptrdiff_t w_lower,
                                              std::ptrdiff_t w_upper, const Quad& quad) {
  const Twiddle t = block_twiddle(tw, w), t_lower = block_twiddle(tw, w_lower),
                t_upper = block_twiddle(tw, w_upper);
  for (std::size_t j = 0; j < q; j += W) quad(IsUnit{}, x + j, q, t, t_lower, t_upper);
}

// Calls quad(unit, x, q, w, w_lower, w_upper) for the vectors x, x + q,
// x + 2q, x + 3q of every block of 4q values: w is the twiddle of the
// block's stage of half-length 2q, w_lower and w_upper those of its two
// halves at the stage of half-length q (blocks 2i and 2i + 1 there),
// forward or (kInverse) mirrored. In block 0 of node 0, w and w_lower are 1.
template <bool kInverse, class Quad>
inline void for_each_quad(u32* a, std::size_t n, std::size_t q, std::size_t node,
                          const TwiddleView& tw, const Quad& quad) {
  const std::size_t blocks = n / (4 * q);
  if constexpr (!kInverse) {
    std::size_t b = 0;
    if (node == 0) quad_block<Unit>(a, q, tw, 0, 0, 1, quad), b = 1;
    for (; b < blocks; ++b)
      quad_block<General>(a + 4 * b * q, q, tw, node * blocks + b, node * 2 * blocks + 2 * b,
                          node * 2 * blocks + 2 * b + 1, quad);
  } else {
    Run r = first_run(node, blocks);
    if (node == 0) quad_block<Unit>(a, q, tw, -1, -1, -2, quad), r = next_run(r);
    for (; r.begin < blocks; r = next_run(r))
      for (std::size_t b = r.begin; b < r.end; ++b) {
        const std::ptrdiff_t i = r.top - static_cast<std::ptrdiff_t>(b);
        quad_block<General>(a + 4 * b * q, q, tw, i, 2 * i + 1, 2 * i, quad);
      }
  }
}
// Two stages on four vectors of a block of 4q values, len = 2q and q: x0 .. x3
// at x, x + q, x + 2q, x + 3q. All values in [0, 4p).
template <bool kUnit>
inline void forward_quad(std::bool_constant<kUnit>, u32* x, std::size_t q, const Twiddle& w,
                         const Twiddle& w_lower, const Twiddle& w_upper) {
  V x0 = S::load(x), x1 = S::load(x + q), x2 = S::load(x + 2 * q), x3 = S::load(x + 3 * q);
  // Stage 2q: (x0, x2) and (x1, x3) with w.
  forward_butterfly<kUnit>(x0, x2, w);
  forward_butterfly<kUnit>(x1, x3, w);
  // Stage q: (x0, x1) with w_lower, (x2, x3) with w_upper.
  forward_butterfly<kUnit>(x0, x1, w_lower);
  forward_butterfly<false>(x2, x3, w_upper);
  S::store(x, x0);
  S::store(x + q, x1);
  S::store(x + 2 * q, x2);
  S::store(x + 3 * q, x3);
}

// Two stages at once, len and len / 2: the four quarters of a block are
// loaded and stored once for both stages.
inline void forward_stage_pair(u32* a, std::size_t n, std::size_t len, std::size_t node,
                               const TwiddleView& tw) {
  for_each_quad<false>(a, n, len / 2, node, tw,
                       [](auto unit, auto... rest) { forward_quad(unit, rest...); });
}

// The first two stages of the forward transform of a[0, n), for the offsets
// [begin, end) of its first quarter only, so that threads can share them.
inline void forward_top(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                        std::size_t begin, std::size_t end) {
  const auto r = static_cast<std::ptrdiff_t>(node);
  const Twiddle w = block_twiddle(tw, r), w_lower = block_twiddle(tw, 2 * r),
                w_upper = block_twiddle(tw, 2 * r + 1);
  const auto quads = [&](auto unit) {
    for (std::size_t j = begin; j < end; j += W)
      forward_quad(unit, a + j, n / 4, w, w_lower, w_upper);
  };
  node == 0 ? quads(Unit{}) : quads(General{});
}

// forward_top at node 0 for an a whose words past n / 2 are zero: its first
// half is read at `low` (which may be a) and its word n / 2 is `middle`, so
// that nothing of a's second half is read before it is written.
inline void forward_top_half(u32* a, const u32* low, u32 middle, std::size_t n,
                             const TwiddleView& tw, std::size_t begin, std::size_t end) {
  const std::size_t q = n / 4;
  const Twiddle w = block_twiddle(tw, 0), w_upper = block_twiddle(tw, 1);
  alignas(64) u32 head[W] = {middle};
  const V zero = S::set1(0);
  for (std::size_t j = begin; j < end; j += W) {
    V x0 = S::load(low + j), x1 = S::load(low + q + j), x2 = j == 0 ? S::load(head) : zero,
      x3 = zero;
    forward_butterfly<true>(x0, x2, w);
    forward_butterfly<true>(x1, x3, w);
    forward_butterfly<true>(x0, x1, w);
    forward_butterfly<false>(x2, x3, w_upper);
    S::store(a + j, x0);
    S::store(a + q + j, x1);
    S::store(a + 2 * q + j, x2);
    S::store(a + 3 * q + j, x3);
  }
}

// Stages q and 2q on four vectors, as forward_quad undoes them, with the
// mirrored twiddles (the negated inverses). All in [0, 2p).
template <bool kUnit>
inline void inverse_quad(std::bool_constant<kUnit>, u32* x, std::size_t q, const Twiddle& w,
                         const Twiddle& w_lower, const Twiddle& w_upper) {
  // Stage q: (x0, x1) with w_lower, (x2, x3) with w_upper. The odd ends d1,
  // d3 are left without the kBias each lacks; the stage below adds it.
  const V a0 = S::load(x), a1 = S::load(x + q), a2 = S::load(x + 2 * q), a3 = S::load(x + 3 * q);
  const V b0 = reduce_2p(S::add(a0, a1)), d1 = inverse_difference<kUnit>(a0, a1, w_lower);
  const V b2 = reduce_2p(S::add(a2, a3)), d3 = inverse_difference<false>(a2, a3, w_upper);
  // Stage 2q: (x0, x2) and (x1, x3) with w. d1 + d3 + 2 kBias is in
  // [0, 4p), and d1 - d3 + 2p in (0, 4p).
  S::store(x, reduce_2p(S::add(b0, b2)));
  S::store(x + 2 * q, plus<kBias>(inverse_difference<kUnit>(b0, b2, w)));
  S::store(x + q, reduce_2p(plus<2 * kBias>(S::add(d1, d3))));
  S::store(x + 3 * q, plus<kBias>(inverse_difference<kUnit>(d1, d3, w)));
}

// Stages len and 2 * len at once; see forward_stage_pair.
inline void inverse_stage_pair(u32* a, std::size_t n, std::size_t len, std::size_t node,
                               const TwiddleView& tw) {
  for_each_quad<true>(a, n, len, node, tw,
                      [](auto unit, auto... rest) { inverse_quad(unit, rest...); });
}

// The last two stages of the inverse transform; see forward_top.
inline void inverse_top(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                        std::size_t begin, std::size_t end) {
  const std::ptrdiff_t i = mirror(node);
  const Twiddle w = block_twiddle(tw, i), w_lower = block_twiddle(tw, 2 * i + 1),
                w_upper = block_twiddle(tw, 2 * i);
  const auto quads = [&](auto unit) {
    for (std::size_t j = begin; j < end; j += W)
      inverse_quad(unit, a + j, n / 4, w, w_lower, w_upper);
  };
  node == 0 ? quads(Unit{}) : quads(General{});
}

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
