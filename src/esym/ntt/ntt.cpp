#include "esym/ntt/ntt.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "esym/arith/mod.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/isa/isa.hpp"
#include "esym/ntt/kernel_table.hpp"
#include "esym/runtime/huge_pages.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym::ntt {

using mg = montgomery::Mod;

namespace {

const KernelTables& tables_of(Isa isa) {
  switch (isa) {
#if ESYM_X86_KERNELS
    case Isa::kAvx2:
      return kAvx2Kernels;
    case Isa::kAvx2Shoup:
      return kAvx2ShoupKernels;
#endif
#if ESYM_X86_KERNELS
    case Isa::kAvx512:
      return kAvx512Kernels;
#endif
    case Isa::kLanes16:
      return kLanes16Kernels;
    default:
      return kPortableKernels;
  }
}

// The kernels in use for transform prime `prime` (an index of kTransformPrimes).
const KernelTable& kernels(std::size_t prime) { return tables_of(isa::active())[prime]; }

}  // namespace

namespace {

// Ranges handed to threads are multiples of this, a multiple of every width.
constexpr std::size_t kGrain = 64;

// The double stages of a split transform in `pieces` pieces, for the columns
// of block `block` of `blocks` (see top_blocks): the stage at depth j runs
// the 4^j nodes of length n / 4^j below `node`, each on those offsets of its
// first quarter that fall in the block's columns. Forward from the top
// stage down, inverse from the bottom up.
template <auto kTop, bool kInverse>
void top_block(u32* a, std::size_t n, std::size_t node, const RootTable& roots, std::size_t pieces,
               std::size_t block, std::size_t blocks) {
  const TwiddleView tw = roots.view();
  const KernelTable& table = kernels(roots.prime);
  const std::size_t depths = static_cast<std::size_t>(std::countr_zero(pieces)) / 2;
  const std::size_t columns = n / pieces, width = columns / blocks;
  const std::size_t begin = block * width, end = begin + width;
  for (std::size_t step = 0; step < depths; ++step) {
    const std::size_t depth = kInverse ? depths - 1 - step : step;
    const std::size_t count = std::size_t{1} << (2 * depth), m = n >> (2 * depth);
    // A node's first quarter holds this many runs of `columns` offsets.
    const std::size_t runs = m / 4 / columns;
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t k = 0; k < runs; ++k)
        (table.*kTop)(a + r * m, m, node * count + r, tw, begin + k * columns, end + k * columns);
  }
}

// One transform alone, split over the threads when it is long: its double
// stages in blocks, then its pieces (see pieces_for), a loop each.
void forward_any(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                 const u32* times) {
  const std::size_t pieces = pieces_for(n, 1);
  if (pieces <= 1) return kernels(roots.prime).forward(a, n, node, roots.view(), times);
  const std::size_t blocks = top_blocks(n, pieces, 1);
  parallel::for_each(blocks, [&](std::size_t block, std::size_t) {
    forward_top_block(a, n, node, roots, pieces, block, blocks);
  });
  parallel::for_each(pieces, [&](std::size_t i, std::size_t) {
    forward_piece(a, n, node, roots, pieces, i, times);
  });
}

void inverse_any(u32* a, std::size_t n, std::size_t node, const RootTable& roots, const u32* source,
                 u32 factor) {
  const std::size_t pieces = pieces_for(n, 1);
  if (pieces <= 1) return kernels(roots.prime).inverse(a, n, node, roots.view(), source, factor);
  parallel::for_each(pieces, [&](std::size_t i, std::size_t) {
    inverse_piece(a, source, n, node, roots, pieces, i, factor);
  });
  const std::size_t blocks = top_blocks(n, pieces, 1);
  parallel::for_each(blocks, [&](std::size_t block, std::size_t) {
    inverse_top_block(a, n, node, roots, pieces, block, blocks);
  });
}

}  // namespace

const u32* RootTable::twiddles() const { return words.data() + kTwiddleHead; }

TwiddleView RootTable::view() const { return {twiddles(), shoup.data() + 2 * kTwiddleHead}; }

namespace {

std::size_t twiddle_words(std::size_t length) {
  return kTwiddleHead + std::max(length / 2, kTwiddleHead) + kTwiddlePadding;
}

std::size_t shoup_words(std::size_t length) {
  return 2 * (kTwiddleHead + std::max(length / 2, kTwiddleHead) / kShoupFromWidth);
}

}  // namespace

std::size_t table_words(std::size_t length) { return twiddle_words(length) + shoup_words(length); }

namespace {

// Calls body(F{}) with F the field of transform prime `prime`.
template <class Body, std::size_t... kIndex>
void with_field(std::size_t prime, const Body& body, std::index_sequence<kIndex...>) {
  ((prime == kIndex ? body(montgomery::Field<kTransformPrimes[kIndex]>{}) : void()), ...);
}
template <class Body>
void with_field(std::size_t prime, const Body& body) {
  with_field(prime, body, std::make_index_sequence<kTransformPrimes.size()>{});
}

// Slot 2^j + i is slot i times a primitive 2^(j+2)-th root of unity: bit
// reversal turns the top bit 2^j into the exponent step 2^(K-1-j) of w_2M.
// Fills twiddles[half + begin, half + end) from twiddles[begin, end).
template <class F>
void extend_twiddles(u32* twiddles, std::size_t half, std::size_t begin, std::size_t end) {
  const int log2_order = std::countr_zero(half) + 2;
  const u32 step = F::to_montgomery(F::pow(F::kNonResidue, (F::P - 1) >> log2_order));
  for (std::size_t i = begin; i < end; ++i)
    twiddles[half + i] = F::canonical_from_2p(F::mul(twiddles[i], step));
}

// The Shoup pairs of twiddles [begin, end) (see TwiddleView); b >= -kTwiddleHead.
template <class F>
void fill_shoup(const u32* twiddles, u32* pairs, std::ptrdiff_t begin, std::ptrdiff_t end) {
  for (std::ptrdiff_t b = begin; b < end; ++b) {
    const u32 plain = F::canonical_from_2p(F::reduce(twiddles[b]));
    pairs[2 * b] = plain;
    pairs[2 * b + 1] = F::shoup_quotient(plain);
  }
}

// The table's first kTwiddleHead twiddles and the head in front of them.
template <class F>
RootTable first_table(std::size_t prime) {
  RootTable t;
  t.half = kTwiddleHead;
  t.prime = prime;
  t.words.assign(twiddle_words(2 * t.half), 0);
  u32* twiddles = t.words.data() + kTwiddleHead;
  twiddles[0] = F::to_montgomery(1);
  for (std::size_t half = 1; half < kTwiddleHead; half *= 2)
    extend_twiddles<F>(twiddles, half, 0, half);
  twiddles[-1] = F::to_montgomery(F::P - 1);
  for (std::size_t b = 1; b < kTwiddleHead; ++b)
    twiddles[-1 - static_cast<std::ptrdiff_t>(b)] = twiddles[b ^ (std::bit_floor(b) - 1)];
  t.shoup.resize(shoup_words(2 * t.half));
  fill_shoup<F>(twiddles, t.shoup.data() + 2 * kTwiddleHead,
                -static_cast<std::ptrdiff_t>(kTwiddleHead),
                static_cast<std::ptrdiff_t>(t.half / kShoupFromWidth));
  return t;
}

}  // namespace

const RootTable& roots_for(std::size_t length, std::size_t prime) {
  thread_local std::array<RootTable, kTransformPrimes.size()> tables;
  RootTable& table = tables[prime];
  if (table.half == 0)
    with_field(prime, [&](auto field) { table = first_table<decltype(field)>(prime); });
  if (2 * table.half >= length) return table;
  table.words.reserve(twiddle_words(length));
  advise_huge_pages(table.words.data(), table.words.capacity() * sizeof(u32));
  const auto pairs_from = static_cast<std::ptrdiff_t>(table.half / kShoupFromWidth);
  while (2 * table.half < length) {
    const std::size_t half = table.half;
    table.words.resize(twiddle_words(4 * half));
    // The padding is read past the last twiddle, never used: zeros, not
    // whatever the memory held.
    std::fill(table.words.end() - kTwiddlePadding, table.words.end(), 0);
    // The data, not the table: on another thread its name is that thread's table.
    parallel::for_ranges(half, kGrain,
                         [half, prime, twiddles = table.words.data() + kTwiddleHead](
                             std::size_t begin, std::size_t end) {
                           with_field(prime, [&](auto field) {
                             extend_twiddles<decltype(field)>(twiddles, half, begin, end);
                           });
                         });
    table.half = 2 * half;
  }
  table.shoup.reserve(shoup_words(2 * table.half));
  advise_huge_pages(table.shoup.data(), table.shoup.capacity() * sizeof(u32));
  table.shoup.resize(shoup_words(2 * table.half));
  const auto pairs_to = static_cast<std::ptrdiff_t>(table.half / kShoupFromWidth);
  parallel::for_ranges(
      static_cast<std::size_t>(pairs_to - pairs_from), kGrain,
      [pairs_from, prime, twiddles = table.twiddles(),
       pairs = table.shoup.data() + 2 * kTwiddleHead](std::size_t begin, std::size_t end) {
        with_field(prime, [&](auto field) {
          fill_shoup<decltype(field)>(twiddles, pairs,
                                      pairs_from + static_cast<std::ptrdiff_t>(begin),
                                      pairs_from + static_cast<std::ptrdiff_t>(end));
        });
      });
  return table;
}

void forward(u32* a, std::size_t n, std::size_t node, const RootTable& roots) {
  forward_any(a, n, node, roots, nullptr);
}

void forward_times(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                   const u32* times) {
  forward_any(a, n, node, roots, times);
}

void inverse(u32* a, std::size_t n, std::size_t node, const RootTable& roots) {
  inverse_any(a, n, node, roots, nullptr, 0);
}

void inverse_scaled(u32* out, const u32* source, std::size_t n, std::size_t node,
                    const RootTable& roots, u32 factor) {
  inverse_any(out, n, node, roots, source, factor);
}

std::size_t pieces_for(std::size_t n, std::size_t transforms) {
  const std::size_t threads = parallel::width();
  if (threads == 1 || n < kSplitFrom) return 1;
  // Tasks in rounds of one per thread keep the threads busy when there are
  // enough and the last round is nearly full: 16 on 15 threads take two
  // rounds, the second nearly empty.
  const auto idle = [threads](std::size_t tasks) {
    const std::size_t rounds = (tasks + threads - 1) / threads;
    return tasks < threads || 5 * tasks < 3 * rounds * threads;
  };
  std::size_t pieces = 1;
  while (idle(transforms * pieces) && n / (4 * pieces) >= parallel::kShortestShare) pieces *= 4;
  return pieces;
}

std::size_t top_blocks(std::size_t n, std::size_t pieces, std::size_t transforms) {
  const std::size_t by_size = n * sizeof(u32) / kTopBlockBytes;
  const std::size_t by_threads =
      std::bit_ceil((4 * parallel::width() + transforms - 1) / transforms);
  return std::min(std::bit_ceil(std::max(by_size, by_threads)), n / pieces / kGrain);
}

void forward_top_block(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                       std::size_t pieces, std::size_t block, std::size_t blocks) {
  top_block<&KernelTable::forward_top, false>(a, n, node, roots, pieces, block, blocks);
}

void inverse_top_block(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                       std::size_t pieces, std::size_t block, std::size_t blocks) {
  top_block<&KernelTable::inverse_top, true>(a, n, node, roots, pieces, block, blocks);
}

void forward_piece(u32* a, std::size_t n, std::size_t node, const RootTable& roots,
                   std::size_t pieces, std::size_t i, const u32* times) {
  const std::size_t m = n / pieces;
  kernels(roots.prime)
      .forward(a + i * m, m, node * pieces + i, roots.view(), times ? times + i * m : nullptr);
}

void inverse_piece(u32* out, const u32* source, std::size_t n, std::size_t node,
                   const RootTable& roots, std::size_t pieces, std::size_t i, u32 factor) {
  const std::size_t m = n / pieces;
  kernels(roots.prime)
      .inverse(out + i * m, m, node * pieces + i, roots.view(), source ? source + i * m : nullptr,
               factor);
}

void pointwise(u32* out, const u32* a, const u32* b, std::size_t n, std::size_t prime) {
  parallel::for_ranges(n, kGrain, [&](std::size_t begin, std::size_t end) {
    kernels(prime).pointwise(out + begin, a + begin, b + begin, end - begin);
  });
}

void scale(u32* out, const u32* a, std::size_t n, u32 factor, std::size_t prime) {
  parallel::for_ranges(n, kGrain, [&](std::size_t begin, std::size_t end) {
    kernels(prime).scale(out + begin, a + begin, end - begin, factor);
  });
}

void expand_leaves(u32* a, std::size_t leaves, std::size_t prime) {
  kernels(prime).expand_leaves(a, leaves);
}

u32 weighted_terms(const u32* e, std::size_t count, u32* c, u32 f, u32 step, std::size_t prime) {
  return kernels(prime).weighted_terms(e, count, c, f, step);
}

void cyclic_convolution(u32* a, u32* b, std::size_t n, std::size_t prime) {
  cyclic_convolution(a, b, n, roots_for(n, prime));
}

namespace {

// a <- forward(x) times `times` pointwise unless that is null: the first two
// stages from x's half, then the quarters as the transforms of nodes 0 .. 3,
// which is what the whole transform does past them.
void forward_half(u32* a, HalfOperand x, std::size_t n, const RootTable& roots, const u32* times) {
  // Shorter ones have less than a vector of each kernel set a quarter.
  constexpr std::size_t kShortest = 64;
  if (n < kShortest) {
    if (x.low != a) std::copy_n(x.low, n / 2, a);
    a[n / 2] = x.middle;
    std::fill(a + n / 2 + 1, a + n, 0u);
    return forward_any(a, n, 0, roots, times);
  }
  const std::size_t q = n / 4;
  const KernelTable& k = kernels(roots.prime);
  parallel::for_ranges(q, kGrain, [&](std::size_t begin, std::size_t end) {
    k.forward_top_half(a, x.low, x.middle, n, roots.view(), begin, end);
  });
  for (std::size_t h = 0; h < 4; ++h)
    forward_any(a + h * q, q, h, roots, times != nullptr ? times + h * q : nullptr);
}

// The factor a convolution of length n takes on the inverse's way in. Each
// Montgomery product leaves a factor 2^-32 and the inverse a factor n; one
// multiplication by 2^64 / n removes both. As n divides P - 1, 1/n is
// P - (P - 1) / n.
u32 convolution_factor(std::size_t n, std::size_t prime) {
  u32 factor = 0;
  with_field(prime, [&](auto field) {
    using F = decltype(field);
    factor = static_cast<u32>(std::uint64_t{F::kR2} * (F::P - (F::P - 1) / n) % F::P);
  });
  return factor;
}

u32 prime_of(const RootTable& roots) {
  u32 p = 0;
  with_field(roots.prime, [&](auto field) { p = decltype(field)::P; });
  return p;
}

void make_canonical(u32* a, std::size_t n, u32 p) {
  parallel::for_ranges(n, kGrain, [a, p](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) a[i] = montgomery::reduce_below(a[i], p);
  });
}

// a <- inverse(a b) once both are transformed, scaled to the convolution.
void finish_convolution(u32* a, const u32* b, std::size_t n, const RootTable& roots,
                        bool canonical) {
  inverse_scaled(a, b, n, 0, roots, convolution_factor(n, roots.prime));
  if (canonical) make_canonical(a, n, prime_of(roots));
}

// Convolutions longer than their table serves go by halves, h = n / 2: with
// w a primitive n-th root of unity, x mod (t^h - 1) and x(w t) mod (t^h - 1),
// which is x mod (t^h + 1) twisted, are convolved by transforms of h, and the
// product is put back together from its two residues. A table that serves
// the longest transforms holds as many words as all the shorter ones; this
// costs a product a word in the passes that split and join the halves.

// w^j for j < h in Montgomery form, as w^(q run) w^r for j = q run + r: two
// short tables in place of one of h words.
constexpr std::size_t kTwistRun = 1024;
struct TwistPowers {
  std::size_t run = 0;
  std::array<u32, kTwistRun> low{};
  std::array<u32, kLongestTransform / 2 / kTwistRun> high{};
};
TwistPowers twist_powers(std::size_t n, std::size_t prime, bool inverse) {
  TwistPowers t;
  t.run = std::min(kTwistRun, n / 2);
  with_field(prime, [&](auto field) {
    using F = decltype(field);
    const u32 root = F::pow(F::kNonResidue, (F::P - 1) / n);
    const u32 w = F::to_montgomery(inverse ? F::pow(root, n - 1) : root);
    u32 power = F::to_montgomery(1);
    for (std::size_t r = 0; r < t.run; ++r, power = F::canonical_from_2p(F::mul(power, w)))
      t.low[r] = power;
    const u32 step = power;  // w^run
    power = F::to_montgomery(1);
    for (std::size_t q = 0; q < n / 2 / t.run;
         ++q, power = F::canonical_from_2p(F::mul(power, step)))
      t.high[q] = power;
  });
  return t;
}

// The operand x = low + t^h high, or low + t^h middle where high is null.
struct Halves {
  const u32* low;
  const u32* high;
  u32 middle;
};

// a[0, h) <- x mod (t^h - 1) and a[h, 2h) <- x(w t) mod (t^h - 1), in [0, 4p);
// x's halves may be a's.
void split_halves(u32* a, const Halves& x, std::size_t h, const TwistPowers& w,
                  const RootTable& roots) {
  // A middle word has terms at slots 0 and h alone, where w^0 = 1: they are
  // added after the kernel, which takes it for 0, from x's first word as it
  // was before the kernel wrote there.
  const u32 first = x.low[0];
  const KernelTable& k = kernels(roots.prime);
  const TwistView view{w.low.data(), w.high.data(), w.run};
  parallel::for_ranges(h, w.run, [&](std::size_t begin, std::size_t end) {
    k.split_halves(a, x.low, x.high, h, begin, end, view);
  });
  if (x.high != nullptr) return;
  const u32 p2 = 2 * prime_of(roots);
  const u32 u = montgomery::reduce_below(first, p2), v = montgomery::reduce_below(x.middle, p2);
  a[0] = u + v;
  a[h] = u + p2 - v;
}

// a[j], a[h + j] <- c_j + d_j, c_j - d_j with c = a[0, h) and d_j = a[h + j]
// w^-j: the product from its residues mod t^h - 1 and, twisted, mod t^h + 1.
// In [0, 2p) in and out.
void join_halves(u32* a, std::size_t h, const TwistPowers& inverse, const RootTable& roots) {
  const KernelTable& k = kernels(roots.prime);
  const TwistView view{inverse.low.data(), inverse.high.data(), inverse.run};
  parallel::for_ranges(h, inverse.run, [&](std::size_t begin, std::size_t end) {
    k.join_halves(a, h, begin, end, view);
  });
}

void convolution_by_halves(u32* a, const Halves& x, u32* b, const Halves& y, std::size_t n,
                           const RootTable& roots, bool canonical) {
  const std::size_t h = n / 2;
  const TwistPowers w = twist_powers(n, roots.prime, false);
  split_halves(a, x, h, w, roots);
  forward(a, h, 0, roots);
  forward(a + h, h, 0, roots);
  split_halves(b, y, h, w, roots);
  forward_times(b, h, 0, roots, a);
  forward_times(b + h, h, 0, roots, a + h);
  // Each half's inverse leaves a factor h, and the join another 2.
  const u32 factor = convolution_factor(n, roots.prime);
  inverse_scaled(a, b, h, 0, roots, factor);
  inverse_scaled(a + h, b + h, h, 0, roots, factor);
  join_halves(a, h, twist_powers(n, roots.prime, true), roots);
  if (canonical) make_canonical(a, n, prime_of(roots));
}

// Whether a convolution of length n goes by halves with this table.
bool by_halves(std::size_t n, const RootTable& roots) { return 2 * roots.half < n; }

}  // namespace

void cyclic_convolution(u32* a, HalfOperand x, u32* b, HalfOperand y, std::size_t n,
                        const RootTable& roots, bool canonical) {
  if (by_halves(n, roots))
    return convolution_by_halves(a, {x.low, nullptr, x.middle}, b, {y.low, nullptr, y.middle}, n,
                                 roots, canonical);
  forward_half(a, x, n, roots, nullptr);
  forward_half(b, y, n, roots, a);
  finish_convolution(a, b, n, roots, canonical);
}

void cyclic_convolutions(std::span<u32* const> a, std::span<u32* const> b, std::size_t n,
                         std::span<const RootTable* const> roots) {
  const std::size_t count = a.size(), pieces = pieces_for(n, count);
  const bool halves = std::any_of(roots.begin(), roots.end(),
                                  [n](const RootTable* table) { return by_halves(n, *table); });
  if (pieces <= 1 || halves) {
    for (std::size_t i = 0; i < count; ++i) cyclic_convolution(a[i], b[i], n, *roots[i], false);
    return;
  }
  // Forward: the double stages of every a and b, block by block; then piece
  // by piece a, b times a, and the inverse's piece of b into a, which needs
  // no other piece; then the inverse's double stages.
  const std::size_t forward_blocks = top_blocks(n, pieces, 2 * count);
  parallel::for_each(2 * count * forward_blocks, [&](std::size_t task, std::size_t) {
    const std::size_t t = task / forward_blocks, block = task % forward_blocks;
    forward_top_block(t < count ? a[t] : b[t - count], n, 0, *roots[t % count], pieces, block,
                      forward_blocks);
  });
  std::vector<u32> factors(count);
  for (std::size_t i = 0; i < count; ++i) factors[i] = convolution_factor(n, roots[i]->prime);
  parallel::for_each(count * pieces, [&](std::size_t task, std::size_t) {
    const std::size_t i = task / pieces, piece = task % pieces;
    const RootTable& table = *roots[i];
    forward_piece(a[i], n, 0, table, pieces, piece, nullptr);
    forward_piece(b[i], n, 0, table, pieces, piece, a[i]);
    inverse_piece(a[i], b[i], n, 0, table, pieces, piece, factors[i]);
  });
  const std::size_t inverse_blocks = top_blocks(n, pieces, count);
  parallel::for_each(count * inverse_blocks, [&](std::size_t task, std::size_t) {
    const std::size_t i = task / inverse_blocks, block = task % inverse_blocks;
    inverse_top_block(a[i], n, 0, *roots[i], pieces, block, inverse_blocks);
  });
}

void cyclic_convolution(u32* a, u32* b, std::size_t n, const RootTable& roots, bool canonical) {
  if (by_halves(n, roots))
    return convolution_by_halves(a, {a, a + n / 2, 0}, b, {b, b + n / 2, 0}, n, roots, canonical);
  forward(a, n, 0, roots);
  forward_times(b, n, 0, roots, a);
  finish_convolution(a, b, n, roots, canonical);
}

}  // namespace esym::ntt
