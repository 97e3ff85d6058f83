// The tree multiplies blocks of factors pairwise, level by level, in one
// buffer. A block of s factors is the monic polynomial C of degree s, so it
// takes exactly s slots and two neighbouring blocks merge into the 2s slots
// they already occupy.
//
// Between levels a block is kept as its spectrum: the values of C at the s-th
// roots of unity, that is, the transform of C mod (x^s - 1), in Montgomery
// form. To merge two blocks into one of 2s factors, each needs its values at
// the 2s-th roots: the even ones are the spectrum it has, the odd ones are the
// transform of C mod (x^s + 1), got from the spectrum by an inverse and a
// forward transform of length s (the "doubling" step). The two spectra of
// length 2s multiply pointwise into the parent's. Compared with transforming
// both operands at length 2s and back, this does four transforms of length s
// instead of three of length 2s.
//
// When only the low `keep` coefficients are wanted, blocks of `keep` or more
// factors are turned into coefficients mod t^keep, and from there every
// product is truncated.
#include "esym/tree/product_tree.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <span>

#include "esym/arith/mod.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/arith/native_fields.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/huge_pages.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/runtime/phase_times.hpp"

namespace esym {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using montgomery::Mod;
using ntt::kLeafSize;

// The tree is built for the field F of one native transform prime
// (arith/native_fields.hpp): MOD's, or one of the others a modulus may be.

template <class F>
constexpr u32 kOne = F::to_montgomery(1);
template <class F>
constexpr u32 kTwo = F::to_montgomery(2);

// 1/2^j, plain and in Montgomery form, j <= kMaxLog2TransformLength: a power
// is some sixty products, and the short levels need one per block.
template <class F>
constexpr auto kPlainInversePowersOfTwo = [] {
  std::array<u32, kMaxLog2TransformLength + 1> inverse{};
  for (int j = 0; j <= kMaxLog2TransformLength; ++j)
    inverse[j] = F::pow(F::pow(2, static_cast<std::uint64_t>(j)), F::P - 2);
  return inverse;
}();
template <class F>
constexpr auto kInversePowersOfTwo = [] {
  std::array<u32, kMaxLog2TransformLength + 1> inverse{};
  for (int j = 0; j <= kMaxLog2TransformLength; ++j)
    inverse[j] = F::to_montgomery(kPlainInversePowersOfTwo<F>[j]);
  return inverse;
}();

// Multiplies out every leaf into the coefficients c_0 .. c_{d-1} of its monic
// product, in Montgomery form and [0, 2p).
template <class F>
void expand_leaves(std::span<u32> values) {
  const std::size_t full = values.size() / kLeafSize;
  ntt::expand_leaves(values.data(), full, kPrimeIndex<F>);
  const std::size_t rest = values.size() - full * kLeafSize;
  if (rest == 0) return;
  // Padding the last leaf with zeros multiplies it by t^(kLeafSize - rest),
  // which shifts its coefficients up by as much.
  u32 leaf[kLeafSize] = {};
  std::copy(values.end() - static_cast<std::ptrdiff_t>(rest), values.end(), leaf);
  ntt::expand_leaves(leaf, 1, kPrimeIndex<F>);
  std::copy(leaf + kLeafSize - rest, leaf + kLeafSize,
            values.end() - static_cast<std::ptrdiff_t>(rest));
}

// Montgomery form in [0, 2p) -> plain residues.
template <class F>
void from_montgomery(u32* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) a[i] = F::canonical_from_2p(F::reduce(a[i]));
}

// Work space for merging blocks: x for odd halves and truncated products, y
// for the second operand.
struct Scratch {
  Words x, y;
};

// Where a level runs: inside one chunk, on one thread with that thread's
// chunk scratch, or across the whole buffer above the chunks, where its pairs
// or its transforms are shared among the threads.
enum class Phase { kInChunk, kAboveChunks };

// Where a tree of n values that keeps `keep` coefficients (a power of two)
// puts them, and what it allocates, in words.
struct TreeLayout {
  std::size_t buffer = 0;  // the values, padded so that every block lines up
  std::size_t chunk = 0;
  std::size_t roots = 0;                 // the longest transform, which the twiddles serve
  std::size_t chunk_x = 0, chunk_y = 0;  // each thread's chunk scratch
  std::size_t top_x = 0, top_y = 0;      // the scratch above the chunks

  // Everything but the buffer, on `threads` threads, the twiddles included.
  std::size_t scratch_words(std::size_t threads) const {
    return threads * (chunk_x + chunk_y) + top_x + top_y + ntt::table_words(roots);
  }
};

// kChunk, or less so that every thread has a chunk, but not below
// kSmallestChunk.
std::size_t chunk_for(std::size_t n, std::size_t threads) {
  const std::size_t per_thread = std::bit_floor(std::bit_ceil(n) / threads);
  return std::min({kChunk, std::bit_ceil(n), std::max(kSmallestChunk, per_thread)});
}

TreeLayout layout_for(std::size_t n, std::size_t keep, std::size_t threads) {
  TreeLayout layout;
  // Spectra of blocks of up to `keep` factors take a power of two of slots,
  // and truncated products `keep` slots, each at a multiple of its size.
  layout.buffer = (n + keep - 1) / keep * keep;
  layout.chunk = chunk_for(n, threads);
  // The longest transform is the root's, the whole buffer, without
  // truncation, and a truncated product's, 2 * keep, with it.
  const bool truncated = keep < layout.buffer;
  layout.roots = std::max(2 * kLeafSize, truncated ? 2 * keep : layout.buffer);
  // A chunk's odd halves need s <= chunk / 2 words, its leaves 2 * kLeafSize;
  // truncated products, in a chunk or shared among threads above them,
  // 2 * keep <= chunk for each operand.
  const std::size_t truncated_in_chunk = keep < layout.chunk ? 2 * keep : 0;
  layout.chunk_x = std::max(layout.chunk / 2, truncated_in_chunk);
  layout.chunk_y = std::max(2 * kLeafSize, truncated_in_chunk);
  if (layout.chunk < n) {
    // Spectra above the chunks need half the buffer (see merge_spectra).
    const bool top_spectra = !truncated || keep >= 2 * layout.chunk;
    layout.top_x = std::max(truncated ? 2 * keep : 0, top_spectra ? layout.buffer / 2 : 0);
    layout.top_y = truncated ? 2 * keep : 0;
  }
  return layout;
}

// How the blocks of a level are stored, by their size s (factors per block):
// leaves are coefficients in Montgomery form; blocks of up to `keep` factors
// are spectra of length s; longer ones are plain coefficients mod t^keep.
//
// The levels up to blocks of kChunk factors run chunk by chunk, each chunk on
// one thread and in its cache. Above them, pairs of blocks go to the threads
// while there are enough of them; after that each long transform is spread
// over the threads instead.
template <class F>
class Tree {
 public:
  // values: n residues at the front of layout_for(n, keep, threads).buffer
  // words.
  Tree(u32* values, std::size_t n, std::size_t keep) : n_(n), keep_(keep), v_(values) {
    const phase_times::Timer timer(phase_times::kSetUp);
    const TreeLayout layout = layout_for(n, keep, parallel::threads());
    chunk_ = layout.chunk;
    std::fill(v_ + n, v_ + layout.buffer, 0);
    // Fetching the twiddles for the longest transform now means no later
    // call grows (and moves) the table.
    roots_ = &ntt::roots_for(layout.roots, kPrimeIndex<F>);
    // Allocated here, where running out of memory can be reported.
    chunk_scratch_.resize(parallel::threads());
    for (Scratch& s : chunk_scratch_) {
      s.x.allocate(layout.chunk_x);
      s.y.allocate(layout.chunk_y);
    }
    if (layout.top_x > 0) top_scratch_.x.allocate(layout.top_x);
    if (layout.top_y > 0) top_scratch_.y.allocate(layout.top_y);
  }

  // Runs the whole tree from the raw residues; leaves the low min(n, keep)
  // coefficients of the product, plain, at the front. A whole product of
  // `first`'s transform length also goes into `first`, as a spectrum.
  void run(FirstCoset* first = nullptr, std::size_t transform = 0) {
    const std::size_t chunks = (n_ + chunk_ - 1) / chunk_;
    {
      const phase_times::Timer timer(phase_times::kChunks);
      parallel::for_each(chunks, [this](std::size_t c, std::size_t worker) {
        const std::size_t begin = c * chunk_, end = std::min(n_, begin + chunk_);
        {
          const phase_times::Timer leaves(phase_times::kLeaves);
          expand_leaves<F>(std::span(v_ + begin, end - begin));
        }
        const phase_times::Timer levels(phase_times::kChunkLevels);
        for (std::size_t s = kLeafSize; s < chunk_; s *= 2)
          level(s, begin, end, chunk_scratch_[worker], Phase::kInChunk);
      });
    }
    const phase_times::Timer timer(phase_times::kLevelsAbove);
    std::size_t s = chunk_;
    for (; s < n_; s *= 2) level(s, 0, n_, top_scratch_, Phase::kAboveChunks);
    if (s > keep_) return;
    // The root is still a spectrum.
    if (first != nullptr && s == transform && n_ == s) first->multiply(v_, s);
    to_coefficients(0, s);
  }

 private:
  std::size_t degree(std::size_t start, std::size_t s) const { return std::min(s, n_ - start); }

  // Blocks of s factors in [begin, end) -> blocks of 2s factors.
  void level(std::size_t s, std::size_t begin, std::size_t end, Scratch& scratch, Phase phase) {
    if (s == kLeafSize) {
      if (2 * s <= keep_) return merge_leaves(begin, end, scratch);
      for (std::size_t start = begin; start < end; start += s) pad_leaf(start, s);
    } else if (2 * s <= keep_) {
      return merge_spectra(s, begin, end, scratch, phase);
    } else if (s <= keep_) {
      for (std::size_t start = begin; start < end; start += s) to_coefficients(start, s);
    }
    merge_truncated(s, begin, end, scratch, phase);
  }

  // Leaf at `start` (leading 1 implied) -> dst with the leading 1 written,
  // zero-padded to len, then transformed. dst may be the leaf itself.
  void leaf_spectrum(std::size_t start, u32* dst, std::size_t len) {
    const std::size_t d = degree(start, kLeafSize);
    std::copy(v_ + start, v_ + start + d, dst);
    dst[d] = kOne<F>;
    std::fill(dst + d + 1, dst + len, 0);
    ntt::forward(dst, len, 0, *roots_);
  }

  // Leaves -> spectra of length 2 * kLeafSize of each pair's product.
  void merge_leaves(std::size_t begin, std::size_t end, Scratch& scratch) {
    const std::size_t len = 2 * kLeafSize;
    for (std::size_t start = begin; start < end; start += len) {
      const bool has_pair = start + kLeafSize < end;
      if (has_pair) leaf_spectrum(start + kLeafSize, scratch.y.data(), len);
      leaf_spectrum(start, v_ + start, len);
      if (has_pair)
        ntt::pointwise(v_ + start, v_ + start, scratch.y.data(), len, kPrimeIndex<F>);
      else
        reduce_to_2p(v_ + start, len);
    }
  }

  // Writes to out the values at the odd 2s-th roots of the block at `start`,
  // whose spectrum of length s is stored there, times `times` pointwise when
  // that is not null. out may be the block itself.
  void odd_half(std::size_t start, std::size_t s, u32* out, const u32* times = nullptr) {
    // 1/s, for the unscaled inverse, is applied on the way in.
    ntt::inverse_scaled(out, v_ + start, s, 0, *roots_,
                        kInversePowersOfTwo<F>[std::countr_zero(s)]);
    // C mod (x^s + 1) differs from C mod (x^s - 1) by -2 in the constant term
    // when C has degree s; a shorter block is the same polynomial in both.
    if (degree(start, s) == s) out[0] = out[0] + F::P2 - kTwo<F>;  // [0, 4p)
    if (times != nullptr) {
      ntt::forward_times(out, s, 1, *roots_, times);
    } else {
      ntt::forward(out, s, 1, *roots_);
    }
  }

  // Blocks of s factors, as spectra of length s -> blocks of 2s factors, as
  // spectra of length 2s: the lower half the product of the two spectra, the
  // upper half the product of the two odd halves, each formed in place.
  void merge_spectra(std::size_t s, std::size_t begin, std::size_t end, Scratch& scratch,
                     Phase phase) {
    const std::size_t pairs = (end - begin + 2 * s - 1) / (2 * s);
    const auto merge = [&](std::size_t i, u32* x) {
      const std::size_t start = begin + 2 * s * i;
      u32* lower = v_ + start;
      u32* upper = lower + s;
      odd_half(start, s, x);
      if (start + s < end) {
        ntt::pointwise(lower, lower, upper, s, kPrimeIndex<F>);
        odd_half(start + s, s, upper, x);
      } else {
        std::copy(x, x + s, upper);
        reduce_to_2p(upper, s);
      }
    };
    // Above the chunks the pairs go to the threads. The scratch holds half
    // the buffer, s words for each pair: with a pair for every thread, each
    // thread uses its own s words for all its pairs, which stay in its cache;
    // with fewer, pair i has the i-th s words, and while their transforms are
    // long each is split into pieces as well (merge_split).
    if (phase == Phase::kInChunk) {
      for (std::size_t i = 0; i < pairs; ++i) merge(i, scratch.x.data());
    } else if (const std::size_t pieces = ntt::pieces_for(s, pairs); pieces > 1) {
      merge_split(s, begin, end, pairs, pieces, scratch.x.data());
    } else {
      const bool by_thread = pairs >= parallel::threads();
      parallel::for_each(pairs, [&](std::size_t i, std::size_t worker) {
        merge(i, scratch.x.data() + (by_thread ? worker : i) * s);
      });
    }
  }

  // merge_spectra's merges above the chunks with every transform in `pieces`
  // pieces, all pairs side by side, in three loops: the odd half of the
  // lower block into x (pair i's s words of it), the lower product, the odd
  // half of the upper block in place, piece by piece; then the double stages
  // of both halves, inverse and forward, block by block; then the forward
  // pieces of both, the upper one times the lower one's.
  void merge_split(std::size_t s, std::size_t begin, std::size_t end, std::size_t pairs,
                   std::size_t pieces, u32* x) {
    const ntt::RootTable& roots = *roots_;
    const u32 inverse_s = kInversePowersOfTwo<F>[std::countr_zero(s)];
    const std::size_t m = s / pieces;
    const auto lower = [&](std::size_t i) { return v_ + begin + 2 * s * i; };
    const auto has_partner = [&](std::size_t i) { return begin + 2 * s * i + s < end; };
    // Transform t < pairs is pair t's odd half in x, t >= pairs pair
    // t - pairs's upper block.
    const std::size_t transforms = has_partner(pairs - 1) ? 2 * pairs : 2 * pairs - 1;
    const auto array = [&](std::size_t t) { return t < pairs ? x + t * s : lower(t - pairs) + s; };
    const auto start = [&](std::size_t t) {
      return t < pairs ? begin + 2 * s * t : begin + 2 * s * (t - pairs) + s;
    };
    parallel::for_each(pairs * pieces, [&](std::size_t task, std::size_t) {
      const std::size_t i = task / pieces, p = task % pieces;
      u32* a = lower(i);
      ntt::inverse_piece(x + i * s, a, s, 0, roots, pieces, p, inverse_s);
      if (!has_partner(i)) return;
      ntt::pointwise(a + p * m, a + p * m, a + s + p * m, m, kPrimeIndex<F>);
      ntt::inverse_piece(a + s, a + s, s, 0, roots, pieces, p, inverse_s);
    });
    const std::size_t blocks = ntt::top_blocks(s, pieces, transforms);
    parallel::for_each(transforms * blocks, [&](std::size_t task, std::size_t) {
      const std::size_t t = task / blocks, block = task % blocks;
      u32* a = array(t);
      ntt::inverse_top_block(a, s, 0, roots, pieces, block, blocks);
      // See odd_half: the constant term is in the first block.
      if (block == 0 && degree(start(t), s) == s) a[0] = a[0] + F::P2 - kTwo<F>;  // [0, 4p)
      ntt::forward_top_block(a, s, 1, roots, pieces, block, blocks);
    });
    parallel::for_each(pairs * pieces, [&](std::size_t task, std::size_t) {
      const std::size_t i = task / pieces, p = task % pieces;
      u32* odd = x + i * s;
      u32* upper = lower(i) + s;
      ntt::forward_piece(odd, s, 1, roots, pieces, p, nullptr);
      if (has_partner(i)) {
        ntt::forward_piece(upper, s, 1, roots, pieces, p, odd);
      } else {
        std::copy(odd + p * m, odd + (p + 1) * m, upper + p * m);
        reduce_to_2p(upper + p * m, m);
      }
    });
  }

  // A block's spectrum of length s -> its coefficients mod t^s, plain. A
  // block of fewer than s factors keeps its leading 1 in place.
  void to_coefficients(std::size_t start, std::size_t s) {
    u32* c = v_ + start;
    // A Montgomery product by the plain 1/s, on the inverse's way in, both
    // scales and leaves Montgomery form.
    ntt::inverse_scaled(c, c, s, 0, *roots_, kPlainInversePowersOfTwo<F>[std::countr_zero(s)]);
    parallel::for_ranges(s, kLeafSize, [c](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) c[i] = F::canonical_from_2p(c[i]);
    });
    if (degree(start, s) == s) c[0] = c[0] == 0 ? F::P - 1 : c[0] - 1;  // the wrapped t^s
  }

  // A leaf -> its coefficients mod t^keep, plain, with the leading 1 written.
  void pad_leaf(std::size_t start, std::size_t s) {
    const std::size_t d = degree(start, s);
    from_montgomery<F>(v_ + start, d);
    if (d >= keep_) return;
    v_[start + d] = 1;
    std::fill(v_ + start + d + 1, v_ + start + keep_, 0);
  }

  // Blocks of s factors as coefficients mod t^keep -> blocks of 2s factors.
  // Above the chunks, short products are many and go to the threads, each
  // with its chunk scratch; long ones are few and spread their transforms.
  void merge_truncated(std::size_t s, std::size_t begin, std::size_t end, Scratch& scratch,
                       Phase phase) {
    if (end - begin <= s) return;                               // a lone block
    const std::size_t pairs = (end - begin + s - 1) / (2 * s);  // blocks with a partner
    const auto merge = [&](std::size_t i, Scratch& with) {
      u32* a = v_ + begin + 2 * s * i;
      truncated_product(a, a + s, with);
    };
    if (phase == Phase::kAboveChunks && 2 * keep_ <= chunk_) {
      parallel::for_each(
          pairs, [&](std::size_t i, std::size_t worker) { merge(i, chunk_scratch_[worker]); });
    } else {
      for (std::size_t i = 0; i < pairs; ++i) merge(i, scratch);
    }
  }

  // a <- a * b mod t^keep, for plain residues.
  void truncated_product(u32* a, const u32* b, Scratch& scratch) const {
    const std::size_t keep = keep_;
    if (keep <= kSchoolbookMaxKeep) {
      u64 acc[kSchoolbookMaxKeep] = {};
      for (std::size_t i = 0; i < keep; ++i)
        for (std::size_t j = 0; i + j < keep; ++j)
          acc[i + j] = (acc[i + j] + u64{a[i]} * b[j]) % F::P;
      std::copy(acc, acc + keep, a);
      return;
    }
    u32* x = scratch.x.data();
    u32* y = scratch.y.data();
    parallel::for_ranges(keep, kLeafSize, [&](std::size_t begin, std::size_t end) {
      std::copy(a + begin, a + end, x + begin);
      std::fill(x + keep + begin, x + keep + end, 0);
      std::copy(b + begin, b + end, y + begin);
      std::fill(y + keep + begin, y + keep + end, 0);
    });
    ntt::cyclic_convolution(x, y, 2 * keep, *roots_);
    parallel::for_ranges(keep, kLeafSize, [&](std::size_t begin, std::size_t end) {
      std::copy(x + begin, x + end, a + begin);
    });
  }

  static void reduce_to_2p(u32* a, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) a[i] = montgomery::reduce_below(a[i], F::P2);
  }

  std::size_t n_;
  std::size_t keep_;
  std::size_t chunk_ = 0;
  u32* v_;
  std::vector<Scratch> chunk_scratch_;  // one per thread
  Scratch top_scratch_;
  const ntt::RootTable* roots_ = nullptr;
};

// A whole product of n values in place, in a buffer of
// layout_for(n, bit_ceil(n)).buffer words (n up to a leaf); one of
// `transform` factors goes into `first` as well.
template <class F>
void expand_block(u32* values, std::size_t n, FirstCoset* first, std::size_t transform) {
  if (n <= kLeafSize) {
    expand_leaves<F>(std::span(values, n));
    from_montgomery<F>(values, n);
  } else {
    Tree<F>(values, n, std::bit_ceil(n)).run(first, transform);
  }
}

// From this many blocks of the longest transform on, pairs of blocks are
// multiplied first (see expand_product). With F blocks on r >= F cosets, that
// takes 2F + F r / 2 + r transforms instead of F (r - 1) + r: fewer from
// r = 7 on.
constexpr std::size_t kPairedFromBlocks = 8;

using Method = ProductMethod;
using Plan = ProductPlan;

// How many blocks a kBlocks plan cuts n values into.
std::size_t blocks_of(std::size_t n, const Plan& plan) { return (n + plan.base - 1) / plan.base; }

std::size_t buffer_words(std::size_t n, const Plan& plan) {
  switch (plan.method) {
    case Method::kLeaves:
    case Method::kHalves:
      return n;
    case Method::kTree:
      return layout_for(n, plan.keep, 1).buffer;
    case Method::kBlocks:
      break;
  }
  const std::size_t full = (blocks_of(n, plan) - 1) * plan.base;
  return full + layout_for(n - full, std::bit_ceil(n - full), 1).buffer;
}

// A bound on what long_product() allocates, its result included.
std::size_t long_product_words(std::size_t length, const ProductLimits& limits) {
  if (length <= limits.transform) return 3 * std::bit_ceil(length);
  if (length <= limits.coset_product)
    return length + coset_product_words(length, limits.transform) +
           ntt::table_words(limits.transform);
  // The result, the middle product and the two sums, then one product of
  // half the length at a time.
  return 3 * length + long_product_words(length / 2 + 1, limits);
}

Plan plan_for(std::size_t n, std::size_t wanted, const ProductLimits& limits);

// The peak words of a plan on `threads` threads, the buffer included.
std::size_t plan_words(std::size_t n, const Plan& plan, std::size_t threads,
                       const ProductLimits& limits) {
  const std::size_t buffer = buffer_words(n, plan);
  switch (plan.method) {
    case Method::kLeaves:
      return buffer;
    case Method::kTree:
      return buffer + layout_for(n, plan.keep, threads).scratch_words(threads);
    case Method::kBlocks: {
      const TreeLayout block = layout_for(plan.base, plan.base, threads);
      return buffer + std::max(block.scratch_words(threads),
                               coset_product_words(n, plan.base) + ntt::table_words(block.roots));
    }
    case Method::kHalves:
      break;
  }
  // Each half is copied out and formed on its own, then they are multiplied.
  const std::size_t half = n - n / 2;
  return buffer + n +
         std::max(plan_words(half, plan_for(half, half, limits), threads, limits),
                  long_product_words(n + 1, limits));
}

// A whole product is formed in one tree when that fits in 3 words (12 bytes)
// a value plus limits.spare_words; else in blocks of the largest power of
// two that fits, from the longest transform down to 1/8 of it; else in the
// way that takes least. Past a power of two the tree pads to the next one,
// and past a multiple of 2^23 the cosets round up to the next one; smaller
// blocks cost more transforms (r per block for r cosets) but waste less.
Plan plan_for(std::size_t n, std::size_t wanted, const ProductLimits& limits) {
  std::size_t keep = std::bit_ceil(std::max<std::size_t>(1, std::min(n, wanted)));
  if (n <= kLeafSize) return {Method::kLeaves, keep};
  // A truncated tree's products are 2 * keep long, its spectra no longer.
  // Truncating pays only from three levels below the top. With keep at half
  // the padded length, its last product (three transforms of 2 * keep)
  // costs more than the whole tree's last doubling step, and its scratch
  // (4 * keep) more than the whole tree's; at a quarter, the two are level
  // on one and two threads and the truncated products share out worse on
  // many: esym at n = 2^23 - 1 on 1, 2 and 15 threads (see
  // docs/performance.md, truncation).
  const std::size_t padded = std::bit_ceil(n);
  if (keep < n && 8 * keep <= padded && 2 * keep <= limits.transform) return {Method::kTree, keep};
  keep = padded;  // the whole product, cut to `wanted` at the end
  if (n > limits.coset_product) return {Method::kHalves, keep};
  std::vector<Plan> candidates;
  if (n <= limits.transform) candidates.push_back({Method::kTree, keep});
  std::size_t base = std::min(limits.transform, std::bit_floor(n - 1));
  // Blocks of base <= limits.transform take at most the cosets the field
  // has: limits.coset_product counts them for the longest.
  for (int i = 0; i < 4 && base >= 2 * kLeafSize; ++i, base /= 2)
    candidates.push_back({Method::kBlocks, keep, base});
  const std::size_t budget = 3 * n + limits.spare_words;
  const auto words = [&](const Plan& plan) { return plan_words(n, plan, 1, limits); };
  for (const Plan& plan : candidates)
    if (words(plan) <= budget) return plan;
  return *std::min_element(candidates.begin(), candidates.end(),
                           [&](const Plan& a, const Plan& b) { return words(a) < words(b); });
}

// The limits a product modulo transform prime `prime` may take: no more
// cosets than its field has.
ProductLimits limits_of(const ProductLimits& limits, std::size_t prime) {
  ProductLimits capped = limits;
  capped.coset_product =
      std::min(limits.coset_product, longest_coset_product(prime, limits.transform));
  return capped;
}

}  // namespace

ProductPlan product_plan(std::size_t n, std::size_t wanted, const ProductLimits& limits,
                         std::size_t prime) {
  return plan_for(n, wanted, limits_of(limits, prime));
}

std::size_t product_buffer_words(std::size_t n, std::size_t wanted, std::size_t prime) {
  return buffer_words(n, product_plan(n, wanted, {}, prime));
}

std::size_t product_bytes(std::size_t n, std::size_t wanted, std::size_t threads,
                          std::size_t prime) {
  const ProductLimits limits = limits_of({}, prime);
  return sizeof(u32) * plan_words(n, plan_for(n, wanted, limits), threads, limits);
}

std::optional<std::size_t> native_prime(std::uint64_t modulus) {
  for (std::size_t prime = 1; prime < kTransformPrimes.size(); ++prime)
    if (kTransformPrimes[prime] == modulus && is_native(prime)) return prime;
  return std::nullopt;
}

void expand_product(Residues& values, std::size_t wanted, const ProductLimits& given,
                    std::size_t prime) {
  const ProductLimits limits = limits_of(given, prime);
  const std::size_t n = values.size();
  const std::size_t result_size = std::min(n, wanted);
  const Plan plan = plan_for(n, wanted, limits);
  if (result_size == 0) {
    values.clear();
    return;
  }
  {
    const phase_times::Timer timer(phase_times::kSetUp);
    values.resize(buffer_words(n, plan), 0);
  }
  const bool native = with_native_field(prime, [&](auto field) {
    using F = decltype(field);
    switch (plan.method) {
      case Method::kLeaves:
        expand_block<F>(values.data(), n, nullptr, 0);
        break;
      case Method::kTree:
        Tree<F>(values.data(), n, plan.keep).run();
        break;
      case Method::kBlocks: {
        // With many cosets, pairs of blocks are multiplied first, so that
        // half as many operands go to every coset of the whole.
        const std::size_t transform = plan.base;
        const std::size_t group = blocks_of(n, plan) >= kPairedFromBlocks ? 2 * transform : n;
        std::vector<Operand> groups;
        for (std::size_t start = 0; start < n; start += group) {
          FirstCoset first(prime);
          std::vector<Operand> blocks;
          for (std::size_t b = start; b < std::min(n, start + group); b += transform) {
            const std::size_t length = std::min(transform, n - b);
            expand_block<F>(values.data() + b, length, &first, transform);
            blocks.push_back({values.data() + b, length, true,
                              length == transform ? values.data() + b : nullptr});
          }
          const std::size_t length = std::min(group, n - start);
          if (blocks.size() > 1)
            multiply_on_cosets(blocks, values.data() + start, transform, &first, prime);
          groups.push_back({values.data() + start, length, true,
                            length >= transform ? values.data() + start : nullptr});
        }
        if (groups.size() > 1) multiply_on_cosets(groups, values.data(), transform, nullptr, prime);
        break;
      }
      case Method::kHalves: {
        // Both halves monic, their leading 1s written out for long_product.
        Residues low(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2));
        Residues high(values.begin() + static_cast<std::ptrdiff_t>(n / 2), values.end());
        values.clear();
        values.shrink_to_fit();
        for (Residues* half : {&low, &high}) {
          expand_product(*half, std::numeric_limits<std::size_t>::max(), limits, prime);
          half->push_back(1);
        }
        const std::vector<u32> product = long_product(low, high, limits, prime);
        // The halves go before the copy, so that it adds nothing to the peak.
        low = Residues();
        high = Residues();
        values.assign(product.begin(), product.end());
        break;
      }
    }
  });
  if (!native) throw std::logic_error("no tree modulo this prime");
  values.resize(result_size);
}

}  // namespace esym
