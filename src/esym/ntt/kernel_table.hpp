// The entry points of one set of transform kernels, and what the sets share.
// Each set is built in its own file of targets/ from the generic code in
// kernels/; ntt.cpp calls the set isa::active() names. This header also
// brings in all that the generic code uses from outside its region, so that
// a file of targets/ includes it, and <immintrin.h> for a vector set, before
// it opens the region.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/ntt/ntt.hpp"

namespace esym::ntt {

using u32 = std::uint32_t;

// Powers w^j of a root of unity in Montgomery form, for j below some h, as
// w^j = low[j % run] high[j / run]: two short tables in place of one of h
// words (the convolutions by halves of ntt.cpp).
struct TwistView {
  const u32* low;
  const u32* high;
  std::size_t run;  // a power of two
};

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
  // forward_top at node 0 when a's words past n / 2 are zero: from the first
  // half at `low`, which may be a, and the word n / 2, `middle`.
  void (*forward_top_half)(u32* a, const u32* low, u32 middle, std::size_t n, const TwiddleView& tw,
                           std::size_t begin, std::size_t end);
  void (*inverse_top)(u32* a, std::size_t n, std::size_t node, const TwiddleView& tw,
                      std::size_t begin, std::size_t end);
  // For j in [begin, end) of [0, h), whole runs of w: a[j] <- x_j + y_j and
  // a[h + j] <- (x_j - y_j) w^j, for x at `low` and y at `high`, or y = 0
  // when high is null; either may be where it is written. In [0, 4p), out
  // [0, 4p) and [0, 2p).
  void (*split_halves)(u32* a, const u32* low, const u32* high, std::size_t h, std::size_t begin,
                       std::size_t end, const TwistView& w);
  // Its converse for the inverse powers w: a[j], a[h + j] <- c_j + d_j,
  // c_j - d_j with c_j = a[j], d_j = a[h + j] w^j. In [0, 2p) in and out.
  void (*join_halves)(u32* a, std::size_t h, std::size_t begin, std::size_t end,
                      const TwistView& w);
  void (*pointwise)(u32* out, const u32* a, const u32* b, std::size_t n);
  void (*scale)(u32* out, const u32* a, std::size_t n, u32 factor);
  void (*expand_leaves)(u32* a, std::size_t leaves);
  u32 (*weighted_terms)(const u32* e, std::size_t count, u32* c, u32 f, u32 step);
};

// A set's kernels for each transform prime, in the order of kTransformPrimes.
using KernelTables = std::array<KernelTable, kTransformPrimes.size()>;

extern const KernelTables kPortableKernels;
extern const KernelTables kAvx2Kernels;
extern const KernelTables kAvx2ShoupKernels;
extern const KernelTables kAvx512Kernels;
extern const KernelTables kLanes16Kernels;

// Twiddle tables carry this many readable entries past their end, and
// kTwiddleHead before their start (see RootTable), for the vector loads of the
// in-vector stages.
inline constexpr std::size_t kTwiddlePadding = 16;

// Transforms longer than this (in 32-bit words) recurse; 2^16 words is 256 KB.
// Chosen by BM_Forward/1048576 and BM_ExpandProduct/4194304 (AVX-512); see
// docs/performance.md, transforms.
inline constexpr std::size_t kCacheBlock = std::size_t{1} << 16;

// How the stages with whole vectors multiply by a block's twiddle w.
// kMontgomery: a signed Montgomery product, with w's companion, in (-p, p).
// kShoup: Shoup's product, with w's quotient, in [0, 2p); it trades four of
// Montgomery's six widening products a vector for two low products, which
// pays where a low product is one operation (AMD's processors) and costs
// where it is two (Intel's); see docs/performance.md, transforms.
enum class TwiddleProduct { kMontgomery, kShoup };

}  // namespace esym::ntt
