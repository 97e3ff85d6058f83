// The transform kernels, written once over a SIMD width and instantiated for
// each instruction set in its own translation unit (ntt_portable.cpp,
// ntt_avx2.cpp, ntt_avx512.cpp), compiled with that instruction set enabled.
//
// Each instantiation must stay in its own file: a kernel instantiated in two
// files compiled for different instruction sets would be merged by the linker
// into one, possibly with instructions the processor lacks. For the same
// reason the kernels use compiler builtins rather than inline library helpers,
// and fall back to the portable table, not to an instantiation of their own.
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
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "esym/montgomery.hpp"
#include "esym/ntt.hpp"

namespace esym::ntt {

using u32 = std::uint32_t;

struct KernelTable {
  // a <- forward(a), then times it pointwise by `times` unless that is null.
  void (*forward)(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw, const u32* times);
  // a <- inverse(source * factor), or inverse(a) when source is null; a
  // factor (here and in scale) is a residue below p in Montgomery form, and
  // the products are Montgomery's, x * factor * 2^-32.
  void (*inverse)(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw, const u32* source,
                  u32 factor);
  // The first two stages of forward (the last two of inverse) on the offsets
  // [begin, end) of the first quarter; n >= 4 * width.
  void (*forward_top)(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                      std::size_t begin, std::size_t end);
  void (*inverse_top)(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                      std::size_t begin, std::size_t end);
  void (*pointwise)(u32* out, const u32* a, const u32* b, std::size_t n);
  void (*scale)(u32* out, const u32* a, std::size_t n, u32 factor);
  void (*expand_leaves)(u32* a, std::size_t leaves);
  u32 (*weighted_terms)(const u32* e, std::size_t count, u32* c, u32 f, u32 step);
};

extern const KernelTable kPortableKernels;
extern const KernelTable kAvx2Kernels;
extern const KernelTable kAvx2ShoupKernels;
extern const KernelTable kAvx512Kernels;

// Twiddle tables carry this many readable entries past their end, and
// kTwiddleHead before their start (see RootTable), for the vector loads of the
// in-vector stages.
inline constexpr std::size_t kTwiddlePadding = 16;

// Transforms longer than this (in 32-bit words) recurse; 2^16 words is 256 KB.
// From BM_Forward/1048576 and BM_ExpandProduct/4194304, best of 3 (AVX-512):
// 2^15 and 2^16 level (6.5-6.9 ms, 938 ms), 2^17 slower (6.9 ms, 1038 ms).
inline constexpr std::size_t kCacheBlock = std::size_t{1} << 16;

// How the stages with whole vectors multiply by a block's twiddle w.
// kMontgomery: a signed Montgomery product, with w's companion, in (-p, p).
// kShoup: Shoup's product, with w's quotient, in [0, 2p); it trades four of
// Montgomery's six widening products a vector for two low products, which is
// faster where a low product is one operation (AMD's processors: a fifth
// fewer cycles for a double stage in llvm-mca's Zen 3 model, BM_Forward/65536
// a tenth faster on one) and slower where it is two (Intel's).
enum class TwiddleProduct { kMontgomery, kShoup };

template <class S, TwiddleProduct kProduct = TwiddleProduct::kMontgomery>
struct Kernels {
  using V = typename S::V;
  static constexpr std::size_t W = S::kWidth;
  static constexpr u32 P2 = montgomery::P2;
  static constexpr bool kShoup = kProduct == TwiddleProduct::kShoup;
  // A product d by a twiddle has d + kBias in [0, 2p).
  static constexpr u32 kBias = kShoup ? 0 : montgomery::P;

  // x + c and x - c, for constants c that are often 0.
  template <u32 kC>
  static V plus(V x) {
    if constexpr (kC == 0) return x;
    return S::add(x, S::set1(kC));
  }
  template <u32 kC>
  static V minus(V x) {
    if constexpr (kC == 0) return x;
    return S::sub(x, S::set1(kC));
  }

  static V reduce_2p(V x) { return S::min(x, S::sub(x, S::set1(P2))); }  // [0, 4p) -> [0, 2p)

  static constexpr int log2(std::size_t x) { return __builtin_ctzll(x); }

  // The inverse of a forward twiddle tw[i] is -tw[mirror(i)] (see RootTable):
  // i reflected within its octave, -1 for i = 0. The inverse butterflies take
  // the sign by swapping the operands of the difference they multiply.
  // mirror(2i) = 2 mirror(i) + 1 and mirror(2i + 1) = 2 mirror(i), for i = 0
  // too as the head reads (tw[-1], tw[-2] are the negated inverses of blocks 0
  // and 1).
  static std::ptrdiff_t mirror(std::size_t i) {
    return static_cast<std::ptrdiff_t>(i ^ (std::bit_floor(i) - 1));
  }

  // The inverse's blocks of node `node` at a stage of `blocks` blocks, as
  // runs [begin, end) of blocks b that take the twiddles of the indices
  // top - b = mirror(node * blocks + b): one run for a node r >= 1; for node 0
  // block 0 and then each octave [begin, 2 begin). Walked by a loop, not a
  // callback, so that the butterflies inline into it.
  struct Run {
    std::size_t begin, end;
    std::ptrdiff_t top;
  };
  static Run first_run(std::size_t node, std::size_t blocks) {
    return node > 0 ? Run{0, blocks, mirror(node * blocks)} : Run{0, 1, -1};
  }
  static Run next_run(const Run& r) {
    return {r.end, 2 * r.end, static_cast<std::ptrdiff_t>(3 * r.end - 1)};
  }

  // A fixed multiplier w (Montgomery form), broadcast, with what its product
  // needs: for Montgomery's w itself and its companion, for Shoup's the plain
  // residue and its quotient. The blocks' twiddles come by block_twiddle().
  struct Twiddle {
    V w, helper;
  };
  static Twiddle twiddle(u32 w) {
    if constexpr (kShoup) {
      const u32 plain = montgomery::canonical_from_2p(montgomery::reduce(w));
      return {S::set1(plain), S::set1(montgomery::shoup_quotient(plain))};
    }
    return {S::set1(w), S::set1(montgomery::companion(w))};
  }

  // The twiddle of block b of a stage with whole vectors, forward or
  // mirrored, b >= -kTwiddleHead: for Shoup's product the table's plain
  // residue and quotient, which it holds for every such block (see
  // TwiddleView), so that no block forms them.
  static Twiddle block_twiddle(const TwiddleView& tw, std::ptrdiff_t b) {
    if constexpr (kShoup) {
      static_assert(W >= kShoupFromWidth, "the table holds the quotients of wider blocks only");
      return {S::set1(tw.shoup[2 * b]), S::set1(tw.shoup[2 * b + 1])};
    }
    return twiddle(tw.twiddles[b]);
  }

  // x times the twiddle (the plain one: Montgomery's product takes off the
  // factor 2^32 of the table's form), as d with d + kBias in [0, 2p); any x.
  static V times(V x, const Twiddle& w) {
    if constexpr (kShoup) return S::mul_shoup(x, w.w, w.helper);
    return S::mont_signed(x, w.w, w.helper);
  }

  // Block 0 of node 0 has the twiddle 1 at every stage (-1 mirrored), a
  // fifth of a transform of 1024 and more of shorter ones; the kernels take
  // kUnit = true for it and skip the products. Those are the
  // std::bool_constant first arguments of the butterflies and quads below.
  using Unit = std::true_type;
  using General = std::false_type;

  // Calls butterfly(unit, x, y, w) for the vectors x, y at distance len of
  // every block of the stage with half-block length len >= W; w is the
  // block's twiddle, forward or (kInverse) mirrored.
  template <bool kInverse, class Butterfly>
  static void for_each_butterfly(u32* a, std::size_t n, std::size_t len, std::size_t node,
                                 const TwiddleView& tw, const Butterfly& butterfly) {
    const std::size_t blocks = n / (2 * len);
    if constexpr (!kInverse) {
      std::size_t b = 0;
      if (node == 0) butterfly_block<Unit>(a, len, block_twiddle(tw, 0), butterfly), b = 1;
      for (; b < blocks; ++b)
        butterfly_block<General>(a + 2 * b * len, len, block_twiddle(tw, node * blocks + b),
                                 butterfly);
    } else {
      Run r = first_run(node, blocks);
      if (node == 0)
        butterfly_block<Unit>(a, len, block_twiddle(tw, -1), butterfly), r = next_run(r);
      for (; r.begin < blocks; r = next_run(r))
        for (std::size_t b = r.begin; b < r.end; ++b)
          butterfly_block<General>(a + 2 * b * len, len,
                                   block_twiddle(tw, r.top - static_cast<std::ptrdiff_t>(b)),
                                   butterfly);
    }
  }
  template <class IsUnit, class Butterfly>
  [[gnu::always_inline]] static void butterfly_block(u32* x, std::size_t len, const Twiddle& w,
                                                     const Butterfly& butterfly) {
    for (std::size_t j = 0; j < len; j += W) butterfly(IsUnit{}, x + j, x + len + j, w);
  }

  // y * w for y in [0, 4p), in times()'s range: times(y, w), or for w = 1
  // (kUnit) y reduced, without a product.
  template <bool kUnit>
  static V forward_product(V y, const Twiddle& w) {
    if constexpr (kUnit) return minus<kBias>(reduce_2p(y));
    return times(y, w);
  }

  // One forward butterfly on x in [0, 4p) and d = y * w: with u = x reduced
  // to [0, 2p), x <- u + d and y <- u - d + 2p, both in [0, 4p), by way of
  // d + kBias in [0, 2p).
  template <bool kUnit>
  static void forward_butterfly(V& x, V& y, const Twiddle& w) {
    const V d = forward_product<kUnit>(y, w);
    const V u = plus<kBias>(reduce_2p(x));
    x = S::add(u, d);
    y = S::sub(plus<P2 - 2 * kBias>(u), d);
  }

  // One stage on its own, forward or (kInverse) inverse: with vectors the
  // in-vector pass takes it (see forward and inverse), so only the portable
  // kernels come here.
  template <bool kInverse>
  static void single_stage(u32* a, std::size_t n, std::size_t len, std::size_t node,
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

  // Calls quad(unit, x, q, w, w_lower, w_upper) for the vectors x, x + q,
  // x + 2q, x + 3q of every block of 4q values: w is the twiddle of the
  // block's stage of half-length 2q, w_lower and w_upper those of its two
  // halves at the stage of half-length q (blocks 2i and 2i + 1 there),
  // forward or (kInverse) mirrored. In block 0 of node 0, w and w_lower are 1.
  template <bool kInverse, class Quad>
  static void for_each_quad(u32* a, std::size_t n, std::size_t q, std::size_t node,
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
  // Inlined by force: GCC would call it once per block of the AVX-512
  // forward transform, which has two sites.
  template <class IsUnit, class Quad>
  [[gnu::always_inline]] static void quad_block(u32* x, std::size_t q, const TwiddleView& tw,
                                                std::ptrdiff_t w, std::ptrdiff_t w_lower,
                                                std::ptrdiff_t w_upper, const Quad& quad) {
    const Twiddle t = block_twiddle(tw, w), t_lower = block_twiddle(tw, w_lower),
                  t_upper = block_twiddle(tw, w_upper);
    for (std::size_t j = 0; j < q; j += W) quad(IsUnit{}, x + j, q, t, t_lower, t_upper);
  }

  // Two stages on four vectors of a block of 4q values, len = 2q and q: x0 .. x3
  // at x, x + q, x + 2q, x + 3q. All values in [0, 4p).
  template <bool kUnit>
  static void forward_quad(std::bool_constant<kUnit>, u32* x, std::size_t q, const Twiddle& w,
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
  static void forward_stage_pair(u32* a, std::size_t n, std::size_t len, std::size_t node,
                                 const TwiddleView& tw) {
    for_each_quad<false>(a, n, len / 2, node, tw,
                         [](auto unit, auto... rest) { forward_quad(unit, rest...); });
  }

  // The first two stages of the forward transform of a[0, n), for the offsets
  // [begin, end) of its first quarter only, so that threads can share them.
  static void forward_top(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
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

  // The stages with len < W work on pairs of vectors, 2W consecutive values,
  // held as (X, Y): X[i] and Y[i] are the two ends of butterfly i, at
  // positions xpos(len, i) and xpos(len, i) + len. Going from one stage's
  // arrangement to the next is one two-vector permutation per vector, so
  // every lane does useful work.
  static constexpr u32 xpos(u32 len, u32 i) { return (i / len) * 2 * len + i % len; }

  // Where the value at position q sits in the arrangement of stage len: its
  // index in X, or W plus its index in Y.
  static constexpr u32 where(u32 len, u32 q) {
    const u32 x = q & ~len;
    return (q & len ? u32{W} : 0) + (x / (2 * len)) * len + x % (2 * len);
  }

  struct Arrangement {
    u32 x[W], y[W];
  };

  // Indices that take the arrangement of stage `from` (0: natural order) to
  // that of stage `to` (0: natural order).
  static constexpr Arrangement arrangement(u32 from, u32 to) {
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
  // two-vector permutations through a table.
  template <u32 kFrom, u32 kTo>
  static void rearrange(V& x, V& y) {
    if constexpr (requires { S::template rearrange<kFrom, kTo>(x, y); }) {
      S::template rearrange<kFrom, kTo>(x, y);
    } else {
      static constexpr Arrangement r = arrangement(kFrom, kTo);
      const V nx = S::permute2(x, y, S::load(r.x));
      y = S::permute2(x, y, S::load(r.y));
      x = nx;
    }
  }

  // The twiddle of each butterfly of the pair of vectors at offset v.
  static V pair_twiddles(const TwiddleView& tw, std::size_t n, std::size_t len, std::size_t node,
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
  static V inverse_pair_twiddles(const TwiddleView& tw, std::size_t len, std::ptrdiff_t mirrored,
                                 std::size_t i) {
    const auto blocks = static_cast<std::ptrdiff_t>(W / len);
    const std::ptrdiff_t last =
        (mirrored >> log2(2 * len)) - static_cast<std::ptrdiff_t>(i + 1) * blocks + 1;
    return S::permute(S::load(tw.twiddles + last),
                      S::shift_right(S::sub(S::set1(W - 1), S::lanes()), log2(len)));
  }

  // The in-vector stages are one long dependency chain per pair; kInterleave
  // pairs go through them side by side so that their chains overlap. 4 beats
  // 2 and ties 8 in BM_Inverse/1024 and BM_ExpandProduct/1048576.
  static constexpr std::size_t kInterleave = 4;
  static_assert(kInterleave * W <= kTwiddleHead,
                "the first group of node 0 reads the negated inverses of its blocks in the head");

  // The in-vector stages of a[0, n), forward or inverse, on groups of
  // kInterleave pairs of vectors where n allows. They are the last pass of a
  // forward transform and the first of an inverse, so they also do what the
  // caller would otherwise do in a pass of its own: the stage len = W when
  // the stage pairs leave it over (`with_stage_w`: each pair is one of its
  // blocks), and, when `other` is not null, the forward multiplies by
  // `other` pointwise before storing, the inverse loads from `other` times
  // `factor`.
  template <bool kForward>
  static void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                         const u32* other, u32 factor, bool with_stage_w) {
    with_stage_w ? in_vectors<kForward, true>(a, n, node, tw, other, factor)
                 : in_vectors<kForward, false>(a, n, node, tw, other, factor);
  }
  template <bool kForward, bool kStageW>
  static void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                         const u32* other, u32 factor) {
    const Twiddle f = twiddle(factor);
    std::size_t v = 0;
    for (; v + kInterleave * 2 * W <= n; v += kInterleave * 2 * W)
      in_vectors<kForward, kStageW, kInterleave>(a, n, node, tw, v, other, f);
    // The leaves' transforms, of 4W values, are two pairs.
    for (; v + 4 * W <= n; v += 4 * W)
      in_vectors<kForward, kStageW, 2>(a, n, node, tw, v, other, f);
    for (; v < n; v += 2 * W) in_vectors<kForward, kStageW, 1>(a, n, node, tw, v, other, f);
  }

  template <bool kForward, bool kStageW, std::size_t kCount>
  static void in_vectors(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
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
          forward_butterfly<false>(x[i], y[i], block_twiddle(tw, first + i));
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

  // The in-vector stages' butterflies, with a twiddle a lane (Montgomery
  // form) and Montgomery's product, as forward_butterfly and
  // inverse_butterfly do them with a block's: the forward takes [0, 4p) to
  // [0, 4p), the inverse [0, 2p) to [0, 2p).
  static void forward_lane_butterfly(V& x, V& y, V twiddles) {
    const V u = reduce_2p(x);
    const V t = S::mont(y, twiddles);
    x = S::add(u, t);
    y = S::sub(S::add(u, S::set1(P2)), t);
  }
  static void inverse_lane_butterfly(V& x, V& y, V twiddles) {
    const V u = x, w = y;
    x = reduce_2p(S::add(u, w));
    y = S::mont(S::sub(S::add(w, S::set1(P2)), u), twiddles);
  }

  // The forward in-vector stages from kLen down on kCount pairs, each arranged
  // for from the previous one (natural order before the first) and, after
  // the last, back to natural order.
  template <u32 kLen, std::size_t kCount>
  [[gnu::always_inline]] static void forward_in_vector_stages(V (&x)[kCount], V (&y)[kCount],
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
  [[gnu::always_inline]] static void inverse_in_vector_stages(V (&x)[kCount], V (&y)[kCount],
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

  static void forward(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                      const u32* times) {
    if constexpr (W > 1) {
      if (n < 2 * W)
        return kPortableKernels.forward(a, n, node, tw, times);  // too short for vectors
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

  // The odd end of an inverse butterfly, (a - b) / w' in times()'s range
  // for the block's twiddle w', given its mirrored twiddle w = -1 / w' (see
  // mirror): a product by w with the difference taken the other way, or for
  // w' = 1 (kUnit) the difference reduced. a - b + 2p must be in (0, 4p).
  template <bool kUnit>
  static V inverse_difference(V a, V b, const Twiddle& w) {
    const V two_p = S::set1(P2);
    if constexpr (kUnit) return minus<kBias>(reduce_2p(S::sub(S::add(a, two_p), b)));
    return times(S::sub(S::add(b, two_p), a), w);
  }

  // One inverse butterfly on x, y in [0, 2p): x <- x + y and y <- (x - y) / w'
  // for the block's twiddle w' (w its mirrored one), both in [0, 2p).
  template <bool kUnit>
  static void inverse_butterfly(V& x, V& y, const Twiddle& w) {
    const V u = x;
    x = reduce_2p(S::add(u, y));
    y = plus<kBias>(inverse_difference<kUnit>(u, y, w));
  }

  // Stages q and 2q on four vectors, as forward_quad undoes them, with the
  // mirrored twiddles (the negated inverses). All in [0, 2p).
  template <bool kUnit>
  static void inverse_quad(std::bool_constant<kUnit>, u32* x, std::size_t q, const Twiddle& w,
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
  static void inverse_stage_pair(u32* a, std::size_t n, std::size_t len, std::size_t node,
                                 const TwiddleView& tw) {
    for_each_quad<true>(a, n, len, node, tw,
                        [](auto unit, auto... rest) { inverse_quad(unit, rest...); });
  }

  // The last two stages of the inverse transform; see forward_top.
  static void inverse_top(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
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

  static void inverse(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                      const u32* source, u32 factor) {
    if constexpr (W > 1) {
      if (n < 2 * W) return kPortableKernels.inverse(a, n, node, tw, source, factor);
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

  static void pointwise(u32* out, const u32* a, const u32* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + W <= n; i += W)
      S::store(out + i, S::mont(reduce_2p(S::load(a + i)), reduce_2p(S::load(b + i))));
    if (i < n) kPortableKernels.pointwise(out + i, a + i, b + i, n - i);
  }

  // x * factor * 2^-32 in [0, 2p), as S::mont(x, factor) but by the faster
  // product, the factor being fixed.
  static V scaled(V x, const Twiddle& factor) { return plus<kBias>(times(x, factor)); }

  static void scale(u32* out, const u32* a, std::size_t n, u32 factor) {
    const Twiddle f = twiddle(factor);
    std::size_t i = 0;
    for (; i + W <= n; i += W) S::store(out + i, scaled(S::load(a + i), f));
    if (i < n) kPortableKernels.scale(out + i, a + i, n - i, factor);
  }

  // Replaces each of `leaves` runs of kLeafSize residues a_i by the low
  // coefficients of prod (t + a_i), in Montgomery form and [0, 2p).
  static void expand_leaves(u32* a, std::size_t leaves) {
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

  // W leaves at once, one a lane: c[k] holds coefficient k of each leaf's
  // product so far, whose leading 1 is implied, so factor d takes d
  // products and no shuffles. The leaves go into lanes and back through a
  // transposed copy.
  static void expand_leaves_across(u32* block) {
    alignas(64) u32 lanes[kLeafSize][W];
    for (std::size_t l = 0; l < W; ++l)
      for (std::size_t d = 0; d < kLeafSize; ++d) lanes[d][l] = block[l * kLeafSize + d];
    const V r2 = S::set1(montgomery::kR2);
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

  // See ntt::weighted_terms. The terms are cut into W runs, a lane each,
  // whose chains of products run side by side from weight 1; their products
  // and sums are joined in order at the end, and the few terms after the
  // last whole run follow one by one. More runs than lanes would overlap two
  // chains, but the runs are also the streams the terms are read in: from
  // the 'sum' phase of ESYM_PHASE_TIMES on n = 2^23 - 1, one thread, AVX2, 8
  // runs took 0.008 s, 16 runs 0.018 s and the scalar loop before 0.024 s.
  static u32 weighted_terms(const u32* e, std::size_t count, u32* c, u32 f, u32 step) {
    namespace mg = montgomery;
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
      total = mg::reduce_below(total + mg::canonical_from_2p(mg::mul(carry, sums[l])), mg::P);
      carry = mg::mul(carry, products[l]);
    }
    for (std::size_t i = W * run; i < count; ++i) {
      carry = mg::mul(carry, factor_at(i));
      total = mg::reduce_below(total + mg::canonical_from_2p(mg::mul(carry, e[i])), mg::P);
    }
    *c = carry;
    return total;
  }

  static constexpr KernelTable table() {
    return {&forward,   &inverse, &forward_top,   &inverse_top,
            &pointwise, &scale,   &expand_leaves, &weighted_terms};
  }
};

}  // namespace esym::ntt
