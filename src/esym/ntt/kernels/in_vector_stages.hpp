// The stages inside vectors, half-block length below the width: the last of
// the forward transform and the first of the inverse.
//
// Generic kernel code, compiled once for each set of kernels (see
// butterflies.hpp).
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

// The stages with len < W work on pairs of vectors, 2W consecutive values,
// held as (X, Y): X[i] and Y[i] are the two ends of butterfly i, at
// positions xpos(len, i) and xpos(len, i) + len. Going from one stage's
// arrangement to the next is one two-vector permutation per vector, so
// every lane does useful work.
constexpr u32 xpos(u32 len, u32 i) { return (i / len) * 2 * len + i % len; }

// Where the value at position q sits in the arrangement of stage len: its
// index in X, or W plus its index in Y.
constexpr u32 where(u32 len, u32 q) {
  const u32 x = q & ~len;
  return (q & len ? u32{W} : 0) + (x / (2 * len)) * len + x % (2 * len);
}

struct Arrangement {
  u32 x[W], y[W];
};

// Indices that take the arrangement of stage `from` (0: natural order) to
// that of stage `to` (0: natural order).
constexpr Arrangement arrangement(u32 from, u32 to) {
  Arrangement r{};
  for (u32 i = 0; i < W; ++i) {
    const u32 qx = to == 0 ? i : xpos(to, i);
    const u32 qy = to == 0 ? i + W : xpos(to, i) + to;
    r.x[i] = from == 0 ? qx : where(from, qx);
    r.y[i] = from == 0 ? qy : where(from, qy);
  }
  return r;
}

// The arrangement of stage kFrom -> that of stage kTo: by the instruction
// set's own fixed shuffles where it has them (S::rearrange), else by two
// two-vector permutations through a table. (T is S, as a template parameter
// so that the test for S::rearrange is made when it is used.)
template <u32 kFrom, u32 kTo, class T = S>
inline void rearrange(V& x, V& y) {
  if constexpr (requires { T::template rearrange<kFrom, kTo>(x, y); }) {
    T::template rearrange<kFrom, kTo>(x, y);
  } else {
    static constexpr Arrangement r = arrangement(kFrom, kTo);
    const V nx = S::permute2(x, y, S::load(r.x));
    y = S::permute2(x, y, S::load(r.y));
    x = nx;
  }
}

// The twiddle of each butterfly of the pair of vectors at offset v.
inline V pair_twiddles(const TwiddleView& tw, std::size_t n, std::size_t len, std::size_t node,
                       std::size_t v) {
  const std::size_t blocks = n / (2 * len);
  return S::permute(S::load(tw.twiddles + node * blocks + v / (2 * len)),
                    S::shift_right(S::lanes(), log2(len)));
}

// The same for the inverse, mirrored, for pair i of a group whose first
// pair has mirror(node * n + v) = mirrored: the W / len blocks of pair i
// have the consecutive indices (node * n + v) / (2 len) + i * W / len + t,
// whose mirrors fall by one from (mirrored >> log2(2 len)) - i * W / len,
// so they are read from below that, in reverse. The group shares its top
// bit; the first group of node 0 (mirrored = -1) reads the head.
inline V inverse_pair_twiddles(const TwiddleView& tw, std::size_t len, std::ptrdiff_t mirrored,
                               std::size_t i) {
  const auto blocks = static_cast<std::ptrdiff_t>(W / len);
  const std::ptrdiff_t last =
      (mirrored >> log2(2 * len)) - static_cast<std::ptrdiff_t>(i + 1) * blocks + 1;
  return S::permute(S::load(tw.twiddles + last),
                    S::shift_right(S::sub(S::set1(W - 1), S::lanes()), log2(len)));
}

// The in-vector stages' butterflies, with a twiddle a lane (Montgomery
// form) and Montgomery's product, as forward_butterfly and
// inverse_butterfly do them with a block's: the forward takes [0, 4p) to
// [0, 4p), the inverse [0, 2p) to [0, 2p).
inline void forward_lane_butterfly(V& x, V& y, V twiddles) {
  const V u = reduce_2p(x);
  const V t = S::mont(y, twiddles);
  x = S::add(u, t);
  y = S::sub(S::add(u, S::set1(P2)), t);
}
inline void inverse_lane_butterfly(V& x, V& y, V twiddles) {
  const V u = x, w = y;
  x = reduce_2p(S::add(u, w));
  y = S::mont(S::sub(S::add(w, S::set1(P2)), u), twiddles);
}

// The forward in-vector stages from kLen down on kCount pairs, each arranged
// for from the previous one (natural order before the first) and, after
// the last, back to natural order.
template <u32 kLen, std::size_t kCount>
[[gnu::always_inline]] inline void forward_in_vector_stages(V (&x)[kCount], V (&y)[kCount],
                                                            const TwiddleView& tw, std::size_t n,
                                                            std::size_t node, std::size_t v) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < kCount; ++i) {
    rearrange<kLen == W / 2 ? 0 : 2 * kLen, kLen>(x[i], y[i]);
    forward_lane_butterfly(x[i], y[i], pair_twiddles(tw, n, kLen, node, v + 2 * i * W));
    if constexpr (kLen == 1) rearrange<1, 0>(x[i], y[i]);
  }
  if constexpr (kLen > 1) forward_in_vector_stages<kLen / 2>(x, y, tw, n, node, v);
}

// The inverse in-vector stages from kLen up, arranged likewise from
// natural order upwards.
template <u32 kLen, std::size_t kCount>
[[gnu::always_inline]] inline void inverse_in_vector_stages(V (&x)[kCount], V (&y)[kCount],
                                                            const TwiddleView& tw,
                                                            std::ptrdiff_t mirrored) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < kCount; ++i) {
    rearrange<kLen == 1 ? 0 : kLen / 2, kLen>(x[i], y[i]);
    inverse_lane_butterfly(x[i], y[i], inverse_pair_twiddles(tw, kLen, mirrored, i));
    if constexpr (kLen == W / 2) rearrange<W / 2, 0>(x[i], y[i]);
  }
  if constexpr (kLen < W / 2) inverse_in_vector_stages<2 * kLen>(x, y, tw, mirrored);
}
// The in-vector stages are one long dependency chain per pair; kInterleave
// pairs go through them side by side so that their chains overlap. Chosen
// by BM_Inverse/1024 and BM_ExpandProduct/1048576; see docs/performance.md,
// transforms.
inline constexpr std::size_t kInterleave = 4;
static_assert(kInterleave * W <= kTwiddleHead,
              "the first group of node 0 reads the negated inverses of its blocks in the head");

template <bool kForward, bool kStageW, std::size_t kCount>
inline void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                       std::size_t v, const u32* other, const Twiddle& factor) {
  V x[kCount], y[kCount];
  const u32* from = !kForward && other != nullptr ? other : a;
  for (std::size_t i = 0; i < kCount; ++i) {
    x[i] = S::load(from + v + 2 * i * W);
    y[i] = S::load(from + v + 2 * i * W + W);
    if (!kForward && other != nullptr) {
      x[i] = scaled(x[i], factor);
      y[i] = scaled(y[i], factor);
    }
  }
  // The stages by their half-block lengths, known at compile time so that
  // each step between arrangements is its own fixed shuffle. The blocks of
  // stage W are the pairs v / (2W) + i, as loaded.
  if constexpr (kForward) {
    if constexpr (kStageW) {
      const std::size_t first = node * (n / (2 * W)) + v / (2 * W);
      for (std::size_t i = 0; i < kCount; ++i)
        forward_butterfly<false>(x[i], y[i],
                                 block_twiddle(tw, static_cast<std::ptrdiff_t>(first + i)));
    }
    forward_in_vector_stages<W / 2>(x, y, tw, n, node, v);
  } else {
    const std::ptrdiff_t mirrored = mirror(node * n + v);
    inverse_in_vector_stages<1>(x, y, tw, mirrored);
    if constexpr (kStageW) {
      const std::ptrdiff_t first = mirrored >> log2(2 * W);
      for (std::size_t i = 0; i < kCount; ++i)
        inverse_butterfly<false>(x[i], y[i],
                                 block_twiddle(tw, first - static_cast<std::ptrdiff_t>(i)));
    }
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kForward && other != nullptr) {
      x[i] = S::mont(reduce_2p(x[i]), reduce_2p(S::load(other + v + 2 * i * W)));
      y[i] = S::mont(reduce_2p(y[i]), reduce_2p(S::load(other + v + 2 * i * W + W)));
    }
    S::store(a + v + 2 * i * W, x[i]);
    S::store(a + v + 2 * i * W + W, y[i]);
  }
}

template <bool kForward, bool kStageW>
inline void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                       const u32* other, u32 factor) {
  const Twiddle f = twiddle(factor);
  std::size_t v = 0;
  for (; v + kInterleave * 2 * W <= n; v += kInterleave * 2 * W)
    in_vectors<kForward, kStageW, kInterleave>(a, n, node, tw, v, other, f);
  // The leaves' transforms, of 4W values, are two pairs.
  for (; v + 4 * W <= n; v += 4 * W) in_vectors<kForward, kStageW, 2>(a, n, node, tw, v, other, f);
  for (; v < n; v += 2 * W) in_vectors<kForward, kStageW, 1>(a, n, node, tw, v, other, f);
}

// The in-vector stages of a[0, n), forward or inverse, on groups of
// kInterleave pairs of vectors where n allows. They are the last pass of a
// forward transform and the first of an inverse, so they also do what the
// caller would otherwise do in a pass of its own: the stage len = W when
// the stage pairs leave it over (`with_stage_w`: each pair is one of its
// blocks), and, when `other` is not null, the forward multiplies by
// `other` pointwise before storing, the inverse loads from `other` times
// `factor`.
template <bool kForward>
inline void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                       const u32* other, u32 factor, bool with_stage_w) {
  with_stage_w ? in_vectors<kForward, true>(a, n, node, tw, other, factor)
               : in_vectors<kForward, false>(a, n, node, tw, other, factor);
}

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
