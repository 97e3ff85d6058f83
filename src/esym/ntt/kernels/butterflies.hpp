// The butterflies every stage is made of, and the twiddles they take: the
// vocabulary of the other kernels.
//
// The kernels are generic code, written once over F, the prime's field
// (arith/montgomery.hpp), S, the set's vector type (isa/simd/), and kProduct,
// how it multiplies by twiddles. A file of ntt/targets/ defines Vector<F> and
// kProduct in namespace esym::ntt::<set>, opens its target region and
// includes each_prime.hpp, which builds everything here once for each
// transform prime, in namespace <set>::p<index> (see isa/isa.hpp). Ranges
// are those of the lazily reduced values, p = F::P.
#ifndef ESYM_FIELD
#error "kernels are included by ntt/kernels/each_prime.hpp, inside a target region"
#endif

namespace esym::ntt::ESYM_TARGET::ESYM_FIELD {

using V = S::V;
inline constexpr std::size_t W = S::kWidth;
inline constexpr u32 P2 = F::P2;
inline constexpr bool kShoup = kProduct == TwiddleProduct::kShoup;
// A product d by a twiddle has d + kBias in [0, 2p).
inline constexpr u32 kBias = kShoup ? 0 : F::P;

// x + c and x - c, for constants c that are often 0.
template <u32 kC>
inline V plus(V x) {
  if constexpr (kC == 0) return x;
  return S::add(x, S::set1(kC));
}
template <u32 kC>
inline V minus(V x) {
  if constexpr (kC == 0) return x;
  return S::sub(x, S::set1(kC));
}

inline V reduce_2p(V x) { return S::min(x, S::sub(x, S::set1(P2))); }  // [0, 4p) -> [0, 2p)

constexpr int log2(std::size_t x) { return __builtin_ctzll(x); }

// The inverse of a forward twiddle tw[i] is -tw[mirror(i)] (see RootTable):
// i reflected within its octave, -1 for i = 0. The inverse butterflies take
// the sign by swapping the operands of the difference they multiply.
// mirror(2i) = 2 mirror(i) + 1 and mirror(2i + 1) = 2 mirror(i), for i = 0
// too as the head reads (tw[-1], tw[-2] are the negated inverses of blocks 0
// and 1).
inline std::ptrdiff_t mirror(std::size_t i) {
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
inline Run first_run(std::size_t node, std::size_t blocks) {
  return node > 0 ? Run{0, blocks, mirror(node * blocks)} : Run{0, 1, -1};
}
inline Run next_run(const Run& r) {
  return {r.end, 2 * r.end, static_cast<std::ptrdiff_t>(3 * r.end - 1)};
}

// A fixed multiplier w (Montgomery form), broadcast, with what its product
// needs: for Montgomery's w itself and its companion, for Shoup's the plain
// residue and its quotient. The blocks' twiddles come by block_twiddle().
struct Twiddle {
  V w, helper;
};
inline Twiddle twiddle(u32 w) {
  if constexpr (kShoup) {
    const u32 plain = F::canonical_from_2p(F::reduce(w));
    return {S::set1(plain), S::set1(F::shoup_quotient(plain))};
  }
  return {S::set1(w), S::set1(F::companion(w))};
}

// The twiddle of block b of a stage with whole vectors, forward or
// mirrored, b >= -kTwiddleHead: for Shoup's product the table's plain
// residue and quotient, which it holds for every such block (see
// TwiddleView), so that no block forms them.
static_assert(!kShoup || W >= kShoupFromWidth,
              "the table holds the quotients of wider blocks only");
inline Twiddle block_twiddle(const TwiddleView& tw, std::ptrdiff_t b) {
  if constexpr (kShoup) {
    return {S::set1(tw.shoup[2 * b]), S::set1(tw.shoup[2 * b + 1])};
  }
  return twiddle(tw.twiddles[b]);
}

// x times the twiddle (the plain one: Montgomery's product takes off the
// factor 2^32 of the table's form), as d with d + kBias in [0, 2p); any x.
// (A template only so that a set needs no product it does not use: T is S.)
template <class T = S>
inline V times(V x, const Twiddle& w) {
  if constexpr (kShoup) return T::mul_shoup(x, w.w, w.helper);
  return T::mont_signed(x, w.w, w.helper);
}

// Block 0 of node 0 has the twiddle 1 at every stage (-1 mirrored), a
// fifth of a transform of 1024 and more of shorter ones; the kernels take
// kUnit = true for it and skip the products. Those are the
// std::bool_constant first arguments of the butterflies and quads below.
using Unit = std::true_type;
using General = std::false_type;

// y * w for y in [0, 4p), in times()'s range: times(y, w), or for w = 1
// (kUnit) y reduced, without a product.
template <bool kUnit>
inline V forward_product(V y, const Twiddle& w) {
  if constexpr (kUnit) return minus<kBias>(reduce_2p(y));
  return times(y, w);
}

// One forward butterfly on x in [0, 4p) and d = y * w: with u = x reduced
// to [0, 2p), x <- u + d and y <- u - d + 2p, both in [0, 4p), by way of
// d + kBias in [0, 2p).
template <bool kUnit>
inline void forward_butterfly(V& x, V& y, const Twiddle& w) {
  const V d = forward_product<kUnit>(y, w);
  const V u = plus<kBias>(reduce_2p(x));
  x = S::add(u, d);
  y = S::sub(plus<P2 - 2 * kBias>(u), d);
}

// The odd end of an inverse butterfly, (a - b) / w' in times()'s range
// for the block's twiddle w', given its mirrored twiddle w = -1 / w' (see
// mirror): a product by w with the difference taken the other way, or for
// w' = 1 (kUnit) the difference reduced. a - b + 2p must be in (0, 4p).
template <bool kUnit>
inline V inverse_difference(V a, V b, const Twiddle& w) {
  const V two_p = S::set1(P2);
  if constexpr (kUnit) return minus<kBias>(reduce_2p(S::sub(S::add(a, two_p), b)));
  return times(S::sub(S::add(b, two_p), a), w);
}

// One inverse butterfly on x, y in [0, 2p): x <- x + y and y <- (x - y) / w'
// for the block's twiddle w' (w its mirrored one), both in [0, 2p).
template <bool kUnit>
inline void inverse_butterfly(V& x, V& y, const Twiddle& w) {
  const V u = x;
  x = reduce_2p(S::add(u, y));
  y = plus<kBias>(inverse_difference<kUnit>(u, y, w));
}

// x * factor * 2^-32 in [0, 2p), as S::mont(x, factor) but by the faster
// product, the factor being fixed.
inline V scaled(V x, const Twiddle& factor) { return plus<kBias>(times(x, factor)); }

}  // namespace esym::ntt::ESYM_TARGET::ESYM_FIELD
