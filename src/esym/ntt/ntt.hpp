// Number-theoretic transform kernels modulo a transform prime p (MOD unless a
// caller picks another of kTransformPrimes), on raw uint32_t arrays.
//
// Convention. A length-N forward transform takes coefficients in natural order
// and leaves the values A(w^i), w = g^((p-1)/N) for p's least non-residue g, in bit-reversed order:
// slot j holds A(w^bitrev(j)). The inverse takes that order back to natural order. Working in
// bit-reversed order between the two means no permutation pass is ever needed for a product:
// pointwise multiplication does not care about the order. The inverse is unscaled (it returns N
// times the coefficients); the caller folds 1/N into a step it does anyway (see
// cyclic_convolution).
//
// Both transforms are radix-2 and split A mod (x^2L - c^2) into
// A mod (x^L - c) and A mod (x^L + c). In this order the c of block b at every
// stage is the same number, w_{2M}^bitrev(b), so one table of twiddles serves
// every stage and every length up to 2M (RootTable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "esym/runtime/huge_pages.hpp"

namespace esym::ntt {

using u32 = std::uint32_t;

// Twiddles for transforms of every length up to 2 * half, in Montgomery form:
// twiddles()[b] = w^bitrev(b) for the block-b twiddle above. One table serves
// both directions: as w has order 2 * half, the inverse's 1 / w^bitrev(b) is
// -twiddles()[mirror(b)], with mirror(b) = b ^ (bit_floor(b) - 1) the index
// reflected within its octave [2^j, 2^(j+1)). For block 0 (inverse twiddle 1)
// mirror(0) = -1: the kTwiddleHead words in front of twiddles()[0] hold the
// negated inverses of blocks 0, 1, 2, ... downwards, twiddles()[-1 - b] =
// -1 / twiddles()[b], so that a run of mirrored indices, which falls by one
// per block, may go on below 0. A few readable words follow the last twiddle.
//
// The stages with whole vectors of W >= kShoupFromWidth lanes have blocks of
// 2W values or more, so their twiddles' indices b are below half /
// kShoupFromWidth: for those, and the head's, `shoup` holds each twiddle as
// Shoup's product wants it, the plain residue at 2b and its quotient (see
// montgomery::mul_shoup) at 2b + 1, formed once with the table rather than
// once per block by every transform.
struct TwiddleView {
  const u32* twiddles;
  const u32* shoup;
};
struct RootTable {
  std::size_t half = 0;
  std::size_t prime = 0;  // the index of its prime in kTransformPrimes
  // Both are grown on the threads, so never cleared.
  // The head, the half twiddles, the padding.
  std::vector<u32, NoClearAllocator<u32>> words;
  // The head's pairs, then those of the first twiddles.
  std::vector<u32, NoClearAllocator<u32>> shoup;
  const u32* twiddles() const;
  TwiddleView view() const;
};

// Words in front of twiddles()[0]: as many as the blocks of the first group of
// in-vector butterflies of node 0 (see ntt/kernels/in_vector_stages.hpp).
inline constexpr std::size_t kTwiddleHead = 64;

inline constexpr std::size_t kShoupFromWidth = 8;

// This thread's table for transform prime `prime` (an index of
// kTransformPrimes), grown so that it serves transforms of `length` (a power
// of two up to 2^23). A later call may reallocate it: fetch it once per product.
// The transforms below work modulo the prime of the table they are given;
// the functions that take no table, modulo the prime `prime` they take.
const RootTable& roots_for(std::size_t length, std::size_t prime = 0);
// The words that table then holds (its head, length / 2 twiddles, padding,
// and the pairs of the head and the first length / 16), for memory estimates
// made before it is fetched.
std::size_t table_words(std::size_t length);

// Residues per leaf of the product tree, multiplied out one factor at a time
// by expand_leaves before the first transform; a power of two and a multiple
// of every vector width. Chosen by BM_ExpandProduct/4194304 with the leaves a
// lane each (AVX2); see docs/performance.md, tree.
inline constexpr std::size_t kLeafSize = 32;

// Transforms at least this long are spread over the threads, in pieces of at
// least parallel::kShortestShare; the tree shares out pairs of shorter blocks
// instead. Chosen by BM_Forward on 2 and 16 threads: splitting shorter ones
// gains on few threads only (see docs/performance.md, transforms).
inline constexpr std::size_t kSplitFrom = std::size_t{1} << 17;

// The double stages of a split transform go through memory once, in blocks
// of about this many bytes, which stay in a thread's cache for all of them.
// Chosen by esym's levels above the chunks at n = 2^23 - 1 on 15 threads;
// see docs/performance.md, transforms.
inline constexpr std::size_t kTopBlockBytes = std::size_t{128} << 10;

// The transforms work on one node of the splitting tree: node 0 of length n
// is the whole transform of A mod (x^n - 1); node 1 of length n is the second
// half of the transform of length 2n, the values of A mod (x^n + 1). Node r
// uses twiddles r * blocks + b, so `roots` must serve length (node + 1) * n.

// A transform of length n split over the threads: after its first d double
// stages (forward; before its last d, inverse) its 4^d nodes of length
// n / 4^d, the pieces, are independent. Callers that run several transforms
// side by side split each into pieces_for(n, transforms) and run the double
// stages of all of them in one loop (see top_blocks), and every piece in
// another.
//
// How many pieces each of `transforms` transforms of length n running side
// by side splits into: a power of 4, the fewest that give every thread a
// piece and leave the threads' last round of pieces at least three fifths
// full, none shorter than parallel::kShortestShare; 1 inside a loop body or
// below kSplitFrom. The fill chosen by esym's levels above the chunks at
// n = 2^23 - 1 on 15 threads, the floor by BM_Forward/262144 on 16 threads;
// see docs/performance.md, transforms.
std::size_t pieces_for(std::size_t n, std::size_t transforms);

// The double stages of a transform of length n split into `pieces` pieces
// touch, for each offset c below n / pieces, only the values at c plus
// multiples of n / pieces. So they run in one pass over memory, in blocks of
// such columns, each block's stages all done while it is in cache; the
// blocks are independent. How many blocks, for `transforms` transforms side
// by side: enough that a block is about kTopBlockBytes and that every thread
// gets a few.
std::size_t top_blocks(std::size_t n, std::size_t pieces, std::size_t transforms);
// Block `block` of `blocks` of the forward double stages of node `node`,
// length n, in `pieces` pieces; every block must be done before the pieces.
// Ranges as forward().
void forward_top_block(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                       std::size_t pieces, std::size_t block, std::size_t blocks);
// Piece i of `pieces` of that transform, times[i * n / pieces ..] pointwise
// on its way out as in forward_times() unless times is null.
void forward_piece(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                   std::size_t pieces, std::size_t i, const u32* times);
// Piece i of `pieces` of inverse_scaled(out, source, ...), or of inverse(out,
// ...) when source is null, first; then every block of the double stages.
void inverse_piece(u32* out, const u32* source, std::size_t n, std::size_t node,
                   const RootTable& roots, std::size_t pieces, std::size_t i, u32 factor);
void inverse_top_block(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                       std::size_t pieces, std::size_t block, std::size_t blocks);

// In place, n a power of two. Input in [0, 4 * p), output in [0, 4 * p),
// natural order in, bit-reversed order out.
void forward(u32* a, std::size_t n, std::size_t node, const RootTable& roots);

// In place, unscaled. Input in [0, 2 * p), output in [0, 2 * p),
// bit-reversed order in, natural order out.
void inverse(u32* a, std::size_t n, std::size_t node, const RootTable& roots);

// forward(), then a[i] <- a[i] * times[i] * 2^-32 in the same pass. times in
// [0, 4 * p); output in [0, 2 * p).
void forward_times(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                   const u32* times);

// out <- inverse(source[i] * factor * 2^-32) in the passes of inverse() alone.
// source in [0, 2 * p), factor a residue; out may be source.
void inverse_scaled(u32* out, const u32* source, std::size_t n, std::size_t node,
                    const RootTable& roots, u32 factor);

// out[i] <- a[i] * b[i] * 2^-32. Inputs in [0, 4 * p), output in
// [0, 2 * p). out may be a or b.
void pointwise(u32* out, const u32* a, const u32* b, std::size_t n, std::size_t prime = 0);

// out[i] <- a[i] * factor * 2^-32 for a residue factor. Input in [0, 4 * p),
// output in [0, 2 * p). out may be a.
void scale(u32* out, const u32* a, std::size_t n, u32 factor, std::size_t prime = 0);

// Replaces each of `leaves` runs of kLeafSize residues a_i
// by the low coefficients of prod (t + a_i), in Montgomery form and [0, 2p).
void expand_leaves(u32* a, std::size_t leaves, std::size_t prime = 0);

// The terms of a weighted sum whose weights are running products: with
// c_{-1} = *c and c_i = c_{i-1} f_i, f_i = f + i * step, returns
// sum_{i < count} c_i e[i] as a residue and leaves c_{count-1} in *c.
// c, f and step are in Montgomery form, c in [0, 2 * p), f and step below
// MOD; e holds residues.
u32 weighted_terms(const u32* e, std::size_t count, u32* c, u32 f, u32 step, std::size_t prime = 0);

// a <- a * b, the cyclic convolution of length n (a power of two up to 2^23).
// Inputs are residues; the output is residues, or left in [0, 2p) when not
// `canonical`; b is overwritten.
void cyclic_convolution(u32* a, u32* b, std::size_t n, std::size_t prime = 0);
// The same with a table fetched beforehand, serving length n or at least
// n / 2: for threads that work for a caller and share its table. With a
// table of n / 2 the product goes by two transforms of n / 2 an operand, of
// its residues mod t^(n/2) - 1 and, twisted by a root of unity, mod
// t^(n/2) + 1, for two more passes of products: a caller that keeps tables
// for several primes holds half the words.
void cyclic_convolution(u32* a, u32* b, std::size_t n, const RootTable& roots,
                        bool canonical = true);

// a[i] <- a[i] * b[i] for each i, cyclic convolutions of length n, the i-th
// modulo the prime of roots[i], left in [0, 2p); the b[i] are overwritten.
// Side by side, each transform split into pieces_for(n, a.size()) pieces,
// in three loops in all, where one convolution after another takes two or
// more a transform: a loop costs the more to start the more threads wake
// for it. One after another (as above, not canonical) where the transforms
// are not split (on one thread, or short ones) or a table serves only n / 2.
void cyclic_convolutions(std::span<u32* const> a, std::span<u32* const> b, std::size_t n,
                         std::span<const RootTable* const> roots);

// An operand of a cyclic convolution of length n whose words past n / 2 are
// zero, as its first half at `low` and its word n / 2: the first two stages
// of its transform read nothing else, so it takes no copy padded with zeros.
struct HalfOperand {
  const u32* low;
  u32 middle;
};
// a <- x * y as above, for the operands x and y, whose `low` may be a and b.
// n >= 4.
void cyclic_convolution(u32* a, HalfOperand x, u32* b, HalfOperand y, std::size_t n,
                        const RootTable& roots, bool canonical = true);

}  // namespace esym::ntt
