#include "esym/modulus/product.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>

#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/crt_kernels.hpp"
#include "esym/modulus/tree_kernels.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/huge_pages.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym::modulus {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// Products whose shorter operand has at most this many coefficients are
// formed by the schoolbook method; see docs/performance.md, other moduli.
constexpr std::size_t kSchoolbookMax = 32;

// Nodes of this many factors are multiplied out one factor at a time, in
// place, before the levels of merges, where no vector kernel takes the leaves
// (kVectorLeaf); see docs/performance.md, other moduli.
constexpr std::size_t kLeaf = 16;

// Transforms at least this long take operands of at most half their length
// without a copy padded with zeros (ntt::HalfOperand); shorter ones lose by
// it. See docs/performance.md, other moduli.
constexpr std::size_t kHalvesFrom = std::size_t{1} << 14;

// Products of a transform longer than this are split (by_halves).
constexpr std::size_t kLongest = std::size_t{1} << kMaxLog2TransformLength;

// The twiddle tables serve transforms up to half the longest, which go by
// halves (ntt::cyclic_convolution): a table for the longest holds as many
// twiddles as those of all shorter lengths, and there is one a prime. See
// docs/performance.md, other moduli.
std::size_t table_length(std::size_t length) { return std::min(length, kLongest / 2); }

// Passes over at least this many coefficients are shared out to the threads.
constexpr std::size_t kGrain = 1024;

// Unsigned integers below 2^256, least significant limb first: the bound on
// a product's exact coefficients against the product of the primes. Fixed
// in size, as merges on the threads call for them, where nothing allocates.
using Limbs = std::array<u64, 4>;
void multiply(Limbs& x, u64 factor) {
  u128 carry = 0;
  for (u64& limb : x) {
    carry += u128{limb} * factor;
    limb = static_cast<u64>(carry);
    carry >>= 64;
  }
}
bool less(const Limbs& a, const Limbs& b) {
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// The primes a merge takes whose exact coefficients are sums of at most
// `terms` products of two residues: primes_needed(), and two at least.
std::size_t primes_for(std::uint64_t modulus, std::size_t terms) {
  return std::max<std::size_t>(2, primes_needed(modulus, terms));
}

// words[0, size) for a buffer whose words are all written before they are
// read: a longer one replaces it, rather than a copy of it next to it.
void grow(Residues& words, std::size_t size) {
  if (words.capacity() < size) {
    words = Residues();
    words.reserve(size);
  }
  words.resize(size);
}

// What one thread's merges reuse: a buffer a prime, one more where a merge's
// own region cannot take the last prime's operand, and a schoolbook product
// before it goes where its operands were.
template <class T>
struct Scratch {
  std::array<Residues, kCrtPrimes + 1> words;  // filled before use: never cleared
  Coefficients<T> staged;
  // The caller's twiddle tables, when it shares its merges out: a thread
  // that grew its own would map memory on every thread.
  std::array<const ntt::RootTable*, kCrtPrimes> roots{};
};

// A merge's operand as a whole polynomial: a node's stored coefficients
// `low` with its implied 1, F = low + t^d (monic; the 1 only when it falls in
// the window kept) or F = 1 + t low (comonic).
template <class T>
struct Operand {
  const T* low;
  std::size_t stored;  // coefficients at low
  bool unit;           // whether F has the implied 1
  Form form;
  std::size_t size() const { return stored + (unit ? 1 : 0); }
  std::uint64_t operator[](std::size_t i) const {
    if (form == Form::kMonic) return i < stored ? low[i] : 1;
    return i == 0 ? 1 : low[i - 1];
  }
};

template <class T>
class Tree {
 public:
  Tree(const ModArith& m, Form form, std::size_t keep) : m_(m), form_(form), keep_(keep) {
    for (std::size_t count = 2; count <= kCrtPrimes; ++count) crt_[count].emplace(count, m);
    for (std::size_t i = 0; i < kCrtPrimes; ++i) folds_[i] = PrimeFold(kTransformPrimes[i]);
  }

  // out[0, min(d1 + d2, keep)) for the node of d1 + d2 factors, from the
  // nodes of d1 and d2 factors with their min(d, keep) stored coefficients
  // at f and g. out may be f when g follows f's coefficients; then the
  // `spare` words at out, which hold both, may serve as scratch too.
  void merge(const T* f, std::size_t d1, const T* g, std::size_t d2, T* out, std::size_t spare,
             Scratch<T>& scratch) const {
    const std::size_t count = std::min(d1 + d2, keep_);
    // The window of F G kept: [0, count) of the monic product, [1, 1 + count)
    // of the comonic one, whose constant term is the implied 1.
    const bool monic = form_ == Form::kMonic;
    const auto operand = [&](const T* low, std::size_t d) {
      return monic ? Operand<T>{low, std::min(d, count), d < count, form_}
                   : Operand<T>{low, std::min(d, count), true, form_};
    };
    const Operand<T> a = operand(f, d1), b = operand(g, d2);
    auto& staged = scratch.staged;
    if (std::min(a.size(), b.size()) <= kSchoolbookMax) {
      staged.resize(count);
      schoolbook(a, b, monic ? 0 : 1, count, staged.data());
      std::copy_n(staged.data(), count, out);
    } else if (transform_length(a, b) <= kLongest) {
      by_transforms(a, b, count, out, out == f ? spare : 0, scratch);
    } else {
      by_halves(a, b, count, out, scratch);
    }
  }

 private:
  // out[j] = (a b)[offset + j] for j < count: the stored coefficients'
  // products by a plain loop, then the terms of the implied 1s. With F = A +
  // t^ua and G = B + t^ub (A = t^shift a.low, the 1s where there are any),
  // F G = A B + t^ua B + t^ub A + t^(ua + ub).
  void schoolbook(const Operand<T>& a, const Operand<T>& b, std::size_t offset, std::size_t count,
                  T* out) const {
    // A product of two residues is below 2^124, and so is a reduced sum:
    // sixteen of them sum below 2^128, which residue_wide() takes; below 2^32
    // any number do. Fifteen products and the 1s' three terms stay below it.
    constexpr std::size_t kTermsBetweenReductions = sizeof(T) == 4 ? SIZE_MAX : 16;
    const bool monic = a.form == Form::kMonic;
    const std::size_t shift = monic ? 0 : 1, la = a.stored, lb = b.stored;
    const std::size_t ua = monic ? la : 0, ub = monic ? lb : 0;
    // x.low[i - from], or 0 outside it.
    const auto at = [](const Operand<T>& x, std::size_t i, std::size_t from) -> u128 {
      return i >= from && i - from < x.stored ? x.low[i - from] : 0;
    };
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = offset + j;
      u128 sum = 0;
      if (la > 0 && lb > 0 && i >= 2 * shift && i - 2 * shift <= la + lb - 2) {
        const std::size_t e = i - 2 * shift;
        const std::size_t first = e + 1 > lb ? e + 1 - lb : 0, last = std::min(e, la - 1);
        std::size_t terms = 0;
        for (std::size_t k = first; k <= last; ++k) {
          sum += u128{a.low[k]} * b.low[e - k];
          if (++terms == kTermsBetweenReductions) {
            sum = m_.residue_wide(sum);
            terms = 1;
          }
        }
      }
      if (a.unit) sum += at(b, i, ua + shift);
      if (b.unit) sum += at(a, i, ub + shift);
      if (a.unit && b.unit && i == ua + ub) sum += 1;
      out[j] = static_cast<T>(m_.residue_wide(sum));
    }
  }

  // The cyclic convolution by_transforms() takes for a b: long enough for
  // every coefficient but one that shares slot 0 with a known 1 (the monic
  // product's leading term, the comonic one's constant).
  static std::size_t transform_length(const Operand<T>& a, const Operand<T>& b) {
    const bool known_one = a.form != Form::kMonic || (a.unit && b.unit);
    return std::bit_ceil(a.size() + b.size() - (known_one ? 2 : 1));
  }

  // Modulo each of the primes the exact coefficients need, by one cyclic
  // convolution, then recombined. The convolution is as short as leaves one
  // slot shared: the known 1 (the monic product's leading term, the comonic
  // one's constant) and the one coefficient that wraps onto it, at slot 0.
  void by_transforms(const Operand<T>& a, const Operand<T>& b, std::size_t count, T* out,
                     std::size_t spare, Scratch<T>& scratch) const {
    const bool monic = a.form == Form::kMonic;
    const std::size_t top = a.size() + b.size() - 1;  // coefficients of a b
    const std::size_t length = transform_length(a, b);
    const bool wrapped = top - 1 == length;
    const std::size_t primes = primes_for(m_.modulus(), std::min(a.size(), b.size()));
    // Operands of at most half the transform and one word skip their zeros,
    // in transforms long enough to gain by it.
    const bool halves = length >= kHalvesFrom && std::max(a.size(), b.size()) <= length / 2 + 1;
    // Each prime's product, left in [0, 2p) (not canonical), which the
    // recombination takes.
    std::array<const u32*, kCrtPrimes> residues{};
    if (side_by_side(length, primes, scratch)) {
      convolve_side_by_side(a, b, length, primes, scratch, residues);
    } else {
      convolve_one_by_one(a, b, length, primes, halves, spare, out, scratch, residues);
    }
    const Recombiner& crt = *crt_[primes];
    const auto combine = [&](std::size_t slot, std::size_t size, T* to) {
      parallel::for_ranges(size, kGrain, [&](std::size_t begin, std::size_t end) {
        std::array<const u32*, kCrtPrimes> from{};
        for (std::size_t i = 0; i < primes; ++i) from[i] = residues[i] + slot + begin;
        crt.combine(from.data(), end - begin, to + begin);
      });
    };
    if (monic) {
      // Every slot in its own place: one call, with no lone coefficient.
      combine(0, count, out);
      if (wrapped) out[0] = static_cast<T>(m_.sub(out[0], 1));
    } else {
      // Slot 0 first: out may be where the slots after it are combined to.
      T first = 0;
      combine(0, 1, &first);
      if (wrapped) first = static_cast<T>(m_.sub(first, 1));
      const std::size_t unwrapped = std::min(count, length - 1);
      combine(1, unwrapped, out);
      if (count > unwrapped) out[count - 1] = first;
    }
  }

  // Each prime's product in turn, at residues[i], by one cyclic convolution
  // (on halves of the operands without a copy where `halves`).
  void convolve_one_by_one(const Operand<T>& a, const Operand<T>& b, std::size_t length,
                           std::size_t primes, bool halves, std::size_t spare, T* out,
                           Scratch<T>& scratch,
                           std::array<const u32*, kCrtPrimes>& residues) const {
    for (std::size_t i = 0; i < primes; ++i) {
      const ntt::RootTable* shared = scratch.roots[i];
      const ntt::RootTable& roots = shared != nullptr && 2 * shared->half >= table_length(length)
                                        ? *shared
                                        : ntt::roots_for(table_length(length), i);
      // Each prime's b goes to the next prime's buffer, not yet in use, and
      // the last prime's a where the operands were, when that region is spare
      // and of words: one buffer fewer. Then b goes first, as a's words go
      // over it.
      Residues& own_words = scratch.words[i];
      grow(own_words, length);
      u32* const own = own_words.data();
      u32* second = nullptr;
      if constexpr (sizeof(T) == 4) {
        if (i + 1 == primes && spare >= length) second = out;
      }
      const bool in_region = second != nullptr;
      if (!in_region) {
        grow(scratch.words[i + 1], length);
        second = scratch.words[i + 1].data();
      }
      const Operand<T>& x = in_region ? b : a;
      const Operand<T>& y = in_region ? a : b;
      if (halves) {
        const ntt::HalfOperand hx = half(x, own, length, i);
        const ntt::HalfOperand hy =
            in_region ? half_in_place(y, second, length, i) : half(y, second, length, i);
        ntt::cyclic_convolution(own, hx, second, hy, length, roots, false);
      } else {
        to_prime(x, own, length, i);
        in_region ? to_prime_in_place(y, second, length, i) : to_prime(y, second, length, i);
        ntt::cyclic_convolution(own, second, length, roots, false);
      }
      residues[i] = own;
    }
  }

  // Whether the primes' convolutions go side by side: on several threads,
  // for a merge that goes alone (inside a loop body nothing is split), with
  // transforms long enough to split and each prime's buffer long enough for
  // both its operands, as the calling thread's are once they have grown to
  // the top merge's (a merge below it is at most half as long).
  bool side_by_side(std::size_t length, std::size_t primes, const Scratch<T>& scratch) const {
    if (table_length(length) < length || ntt::pieces_for(length, primes) <= 1) return false;
    for (std::size_t i = 0; i < primes; ++i)
      if (scratch.words[i].capacity() < 2 * length) return false;
    return true;
  }

  // Every prime's product, at residues[i], side by side
  // (ntt::cyclic_convolutions): prime i's operands in the two halves of its
  // buffer, copied to it by one loop.
  void convolve_side_by_side(const Operand<T>& a, const Operand<T>& b, std::size_t length,
                             std::size_t primes, Scratch<T>& scratch,
                             std::array<const u32*, kCrtPrimes>& residues) const {
    std::array<u32*, kCrtPrimes> first{}, second{};
    std::array<const ntt::RootTable*, kCrtPrimes> roots{};
    for (std::size_t i = 0; i < primes; ++i) {
      grow(scratch.words[i], 2 * length);
      first[i] = scratch.words[i].data();
      second[i] = first[i] + length;
      roots[i] = &ntt::roots_for(length, i);
      residues[i] = first[i];
    }
    parallel::for_each(2 * primes, [&](std::size_t task, std::size_t) {
      const std::size_t i = task / 2;
      task % 2 == 0 ? to_prime(a, first[i], length, i) : to_prime(b, second[i], length, i);
    });
    ntt::cyclic_convolutions(std::span(first.data(), primes), std::span(second.data(), primes),
                             length, std::span(roots.data(), primes));
  }

  // Operand a of a transform of `length` as transform prime `prime` takes
  // it, its size at most half that and one: from its own words when they
  // are already below 4p and fill the half (a whole monic node), else from
  // buffer, where it is written.
  ntt::HalfOperand half(const Operand<T>& a, u32* buffer, std::size_t length,
                        std::size_t prime) const {
    if constexpr (sizeof(T) == 4) {
      if (whole_half(a, length, prime)) return {a.low, a.unit ? 1u : 0u};
    }
    to_prime(a, buffer, length / 2 + 1, prime);
    return {buffer, buffer[length / 2]};
  }
  // half() for a buffer where a's coefficients are, at buffer = a.low.
  ntt::HalfOperand half_in_place(const Operand<T>& a, u32* buffer, std::size_t length,
                                 std::size_t prime) const {
    if (whole_half(a, length, prime)) return {buffer, a.unit ? 1u : 0u};
    to_prime_in_place(a, buffer, length / 2 + 1, prime);
    return {buffer, buffer[length / 2]};
  }
  bool whole_half(const Operand<T>& a, std::size_t length, std::size_t prime) const {
    return sizeof(T) == 4 && a.form == Form::kMonic && a.stored == length / 2 &&
           m_.modulus() <= 4 * u64{kTransformPrimes[prime]};
  }

  // buffer[0, length): operand a's coefficients as words in [0, 4p) for
  // transform prime `prime`, then zeros.
  void to_prime(const Operand<T>& a, u32* buffer, std::size_t length, std::size_t prime) const {
    const u32 p = kTransformPrimes[prime];
    const std::size_t shift = a.form == Form::kMonic ? 0 : 1, stored = a.stored;
    u32* const to = buffer + shift;
    parallel::for_ranges(stored, kGrain, [&](std::size_t begin, std::size_t end) {
      std::size_t done = 0;
      if constexpr (sizeof(T) == 8) {
        if (fold_ != nullptr) done = fold_(a.low + begin, end - begin, to + begin, folds_[prime]);
      }
      convert(a.low + begin + done, end - begin - done, to + begin + done, p,
              m_.modulus() <= 4 * u64{p});
    });
    parallel::for_ranges(length - shift - stored, kGrain, [&](std::size_t begin, std::size_t end) {
      std::fill(to + stored + begin, to + stored + end, 0u);
    });
    if (a.unit) buffer[a.form == Form::kMonic ? stored : 0] = 1;
  }

  // to_prime for words where a's coefficients are, at buffer = a.low: in
  // order, or backwards when they move up a slot, by one thread.
  void to_prime_in_place(const Operand<T>& a, u32* buffer, std::size_t length,
                         std::size_t prime) const {
    const u32 four_p = 4 * kTransformPrimes[prime];
    const auto reduce = [four_p](u32 x) { return reduce_to_4p(x, four_p); };
    const std::size_t stored = a.stored;
    if (a.form == Form::kMonic) {
      if (m_.modulus() > four_p) std::transform(buffer, buffer + stored, buffer, reduce);
      std::fill(buffer + stored, buffer + length, 0u);
      if (a.unit) buffer[stored] = 1;
    } else {
      for (std::size_t i = stored; i-- > 0;) buffer[i + 1] = reduce(buffer[i]);
      std::fill(buffer + stored + 1, buffer + length, 0u);
      buffer[0] = 1;
    }
  }

  // x < 2^32 < 8p reduced to [0, 4p): x - 4p wraps past x when x < 4p.
  static u32 reduce_to_4p(u32 x, u32 four_p) { return std::min(x, x - four_p); }

  // to[0, size) = from[0, size) reduced to [0, 4p), which they are already
  // when `below_4p`: plain loops, which the compiler vectorises where it can.
  static void convert(const T* __restrict from, std::size_t size, u32* __restrict to, u32 p,
                      bool below_4p) {
    if constexpr (sizeof(T) == 4) {
      if (below_4p) return static_cast<void>(std::copy_n(from, size, to));
      const u32 four_p = 4 * p;
      for (std::size_t i = 0; i < size; ++i) to[i] = reduce_to_4p(from[i], four_p);
    } else {
      // floor((2^64 - 1) / p): the quotient it gives falls short by at most 2,
      // which leaves x - q p below 3p.
      const u64 inverse = ~u64{0} / p;
      for (std::size_t i = 0; i < size; ++i) {
        const u64 q = static_cast<u64>((u128{from[i]} * inverse) >> 64);
        to[i] = static_cast<u32>(from[i] - q * p);
      }
    }
  }

  // Past the longest transform: the plain product f g by Karatsuba's method
  // (plain_product), and the terms of the implied 1s added to it.
  void by_halves(const Operand<T>& a, const Operand<T>& b, std::size_t count, T* out,
                 Scratch<T>& scratch) const {
    std::vector<T> fg(a.stored + b.stored - 1, 0);
    plain_product(a.low, a.stored, b.low, b.stored, fg.data(), scratch);
    std::vector<T> result(count, 0);
    for (std::size_t j = 0; j < count; ++j) {
      if (form_ == Form::kMonic) {
        // (f + t^d1)(g + t^d2) = f g + t^d1 g + t^d2 f + t^(d1 + d2).
        u64 x = j < fg.size() ? fg[j] : 0;
        if (a.unit && j >= a.stored && j - a.stored < b.stored) x = m_.add(x, b.low[j - a.stored]);
        if (b.unit && j >= b.stored && j - b.stored < a.stored) x = m_.add(x, a.low[j - b.stored]);
        result[j] = static_cast<T>(x);
      } else {
        // (1 + t f)(1 + t g) = 1 + t (f + g) + t^2 f g.
        u64 x = j >= 1 && j - 1 < fg.size() ? fg[j - 1] : 0;
        if (j < a.stored) x = m_.add(x, a.low[j]);
        if (j < b.stored) x = m_.add(x, b.low[j]);
        result[j] = static_cast<T>(x);
      }
    }
    std::copy(result.begin(), result.end(), out);
  }

  // out[0, la + lb - 1) = f g, past the longest transform: with f = f0 +
  // t^h f1 and g = g0 + t^h g1 for h half the longer, f g = f0 g0 + t^h
  // ((f0 + f1)(g0 + g1) - f0 g0 - f1 g1) + t^2h f1 g1, by three shorter
  // products (two when g1 is empty).
  void plain_product(const T* f, std::size_t la, const T* g, std::size_t lb, T* out,
                     Scratch<T>& scratch) const {
    if (la < lb) return plain_product(g, lb, f, la, out, scratch);
    if (lb <= kSchoolbookMax || la + lb - 1 <= kLongest) {
      // As a monic operand with no unit each is the polynomial itself.
      const Operand<T> a{f, la, false, Form::kMonic}, b{g, lb, false, Form::kMonic};
      const std::size_t count = la + lb - 1;
      if (lb <= kSchoolbookMax) return schoolbook(a, b, 0, count, out);
      return by_transforms(a, b, count, out, 0, scratch);
    }
    const std::size_t h = (la + 1) / 2;
    std::fill(out, out + la + lb - 1, T{0});
    std::vector<T> part;
    const auto multiply = [&](const T* x, std::size_t lx, const T* y, std::size_t ly) {
      part.assign(lx + ly - 1, 0);
      plain_product(x, lx, y, ly, part.data(), scratch);
    };
    const auto add_at = [&](std::size_t shift, bool subtract) {
      for (std::size_t i = 0; i < part.size(); ++i)
        out[shift + i] = static_cast<T>(subtract ? m_.sub(out[shift + i], part[i])
                                                 : m_.add(out[shift + i], part[i]));
    };
    if (lb <= h) {
      multiply(f, h, g, lb);
      add_at(0, false);
      multiply(f + h, la - h, g, lb);
      add_at(h, false);
      return;
    }
    const std::size_t l1 = la - h, m1 = lb - h;
    std::vector<T> fs(f, f + h), gs(g, g + h);
    for (std::size_t i = 0; i < l1; ++i) fs[i] = static_cast<T>(m_.add(fs[i], f[h + i]));
    for (std::size_t i = 0; i < m1; ++i) gs[i] = static_cast<T>(m_.add(gs[i], g[h + i]));
    multiply(fs.data(), h, gs.data(), h);
    add_at(h, false);
    multiply(f, h, g, h);
    add_at(0, false);
    add_at(h, true);
    multiply(f + h, l1, g + h, m1);
    add_at(2 * h, false);
    add_at(h, true);
  }

  const ModArith& m_;
  Form form_;
  std::size_t keep_;
  std::array<std::optional<Recombiner>, kCrtPrimes + 1> crt_;
  // 64-bit residues to the primes' words by a vector kernel, where there is one.
  FoldToPrime fold_ = fold_to_prime_kernel();
  std::array<PrimeFold, kCrtPrimes> folds_{};
};

// The run x[0, d) of residues replaced by the stored coefficients of its
// product in `form`, one factor at a time, each a fixed multiplier of a
// Shoup product.
template <class T>
void expand_leaf(T* x, std::size_t d, const ModArith& m, Form form) {
  for (std::size_t len = 0; len < d; ++len) {
    const std::uint64_t a = x[len], quotient = m.shoup_quotient(a);
    const auto times_a = [&](std::uint64_t y) { return m.mul_shoup(y, a, quotient); };
    if (form == Form::kMonic) {
      // (t^len + c)(t + a): c'_j = c_(j-1) + a c_j, with c_len = 1.
      x[len] = static_cast<T>(len == 0 ? a : m.add(x[len - 1], a));
      for (std::size_t j = len - 1; j + 1 > 1; --j)
        x[j] = static_cast<T>(m.add(x[j - 1], times_a(x[j])));
      if (len > 0) x[0] = static_cast<T>(times_a(x[0]));
    } else {
      // (1 + t q)(1 + a t): q'_j = q_j + a q_(j-1), with q_0 = 1.
      x[len] = static_cast<T>(len == 0 ? a : times_a(x[len - 1]));
      for (std::size_t j = len - 1; j + 1 > 1; --j)
        x[j] = static_cast<T>(m.add(x[j], times_a(x[j - 1])));
      if (len > 0) x[0] = static_cast<T>(m.add(x[0], a));
    }
  }
}

// The longest transform of a tree of n values kept to keep <= n
// coefficients: the top merge's, or when that is a schoolbook one (a short
// last node), the level's below.
std::size_t longest_transform(std::size_t n, std::size_t keep) {
  const std::size_t top_s = std::bit_floor(n - 1), last = n - top_s;
  const std::size_t longest = last + 1 > kSchoolbookMax ? std::bit_ceil(top_s + last) : top_s;
  return std::min({longest, 2 * std::bit_ceil(keep), kLongest});
}

// The primes the top merge of that tree takes, the most any merge does.
std::size_t top_primes(std::uint64_t modulus, std::size_t n, std::size_t keep) {
  return primes_for(modulus, std::min(keep, n / 2) + 1);
}

}  // namespace

std::size_t primes_needed(std::uint64_t modulus, std::size_t terms) {
  // terms * (modulus - 1)^2 < 2^31 * 2^124 and the product of all the primes
  // below 2^180 fit.
  Limbs bound{1}, product{1};
  multiply(bound, terms);
  multiply(bound, modulus - 1);
  multiply(bound, modulus - 1);
  for (std::size_t count = 1; count <= kCrtPrimes; ++count) {
    multiply(product, kTransformPrimes[count - 1]);
    if (less(bound, product)) return count;
  }
  return 0;
}

template <class T>
void expand(Coefficients<T>& values, const ModArith& m, Form form, std::size_t keep) {
  const std::size_t n = values.size();
  keep = std::min(keep, n);
  if (keep == 0) return values.clear();
  const Tree<T> tree(m, form, keep);
  values.resize(expand_capacity(n, keep, m.modulus()));
  std::vector<Scratch<T>> scratch(parallel::threads());
  // The top merge's buffers, a buffer a prime, and its twiddle tables, for
  // the calling thread, which takes it: grown to that at once, they take
  // each page's fault once, not once a level, and a table grown later would
  // hold its old copy and its new one next to all the buffers. The buffers
  // are grown now, as nothing touches their pages before a merge does; the
  // tables, which are written as they grow, now on one thread and with
  // several once the merges go one at a time (below), as the other threads'
  // buffers go.
  const std::size_t top = longest_transform(n, keep);
  const std::size_t top_count = top_primes(m.modulus(), n, keep);
  for (std::size_t i = 0; top > 0 && i < top_count; ++i) grow(scratch[0].words[i], top);
  const auto grow_tables_to_top = [&] {
    for (std::size_t i = 0; top > 0 && i < top_count; ++i) ntt::roots_for(table_length(top), i);
  };
  if (scratch.size() == 1) grow_tables_to_top();
  bool alone = false;  // whether the merges have begun to go one at a time
  Coefficients<T> next;
  // Leaves a lane each where a vector kernel takes M, else one at a time.
  ExpandLeaves vector_leaves = nullptr;
  if constexpr (sizeof(T) == 4) {
    if (vector_leaves_take(m.modulus())) vector_leaves = expand_leaves_kernel();
  }
  const std::size_t leaf = vector_leaves != nullptr ? kVectorLeaf : kLeaf;
  std::size_t first_level = 1;
  if (keep >= leaf && n > leaf) {
    parallel::for_ranges((n + leaf - 1) / leaf, 64, [&](std::size_t begin, std::size_t end) {
      if constexpr (sizeof(T) == 4) {
        // Whole leaves, as many as the lanes take.
        if (vector_leaves != nullptr && begin < n / leaf)
          begin += vector_leaves(values.data() + begin * leaf, std::min(end, n / leaf) - begin,
                                 m.modulus(), form == Form::kMonic);
      }
      for (std::size_t i = begin; i < end; ++i)
        expand_leaf(values.data() + i * leaf, std::min(leaf, n - i * leaf), m, form);
    });
    first_level = leaf;
  }
  // The merges of the level of nodes of s factors go to the threads whole,
  // per_task(s) pairs a task, while there are enough tasks; past that they
  // go one at a time and share out their own transforms and passes.
  const auto per_task = [](std::size_t s) { return std::max<std::size_t>(1, 65536 / (2 * s)); };
  const auto tasks_at = [&](std::size_t s) {
    const std::size_t pairs = (n + s - 1) / s / 2;
    return (pairs + per_task(s) - 1) / per_task(s);
  };
  const auto whole_pairs = [&](std::size_t s) {
    return tasks_at(s) >= parallel::width() && tasks_at(s) > 1;
  };
  // The last level of whole pairs: the threads' buffers and the tables are
  // grown at once to what it takes, as a buffer grown level by level would
  // fault a new buffer's pages at every level.
  std::size_t last_whole = 0;
  for (std::size_t s = first_level; s < n && whole_pairs(s); s *= 2) last_whole = s;
  // What the merges of those levels take: transforms at most this long, at
  // most this many primes, the caller's tables, which every thread shares.
  const std::size_t whole_length = std::min({kLongest, 2 * last_whole, 2 * std::bit_ceil(keep)});
  const std::size_t whole_primes = primes_for(m.modulus(), std::min(last_whole, keep) + 1);
  if (last_whole > 0) {
    std::array<const ntt::RootTable*, kCrtPrimes> roots{};
    for (std::size_t i = 0; i < whole_primes; ++i)
      roots[i] = &ntt::roots_for(table_length(whole_length), i);
    for (Scratch<T>& own : scratch) {
      own.roots = roots;
      for (std::size_t i = 0; i < whole_primes; ++i) grow(own.words[i], whole_length);
      own.staged.reserve(std::min(2 * last_whole, keep));
    }
  }
  // The level of nodes of s factors: node i, of d_i = min(s, n - i s)
  // factors, has its min(d_i, keep) coefficients at i * min(s, keep).
  for (std::size_t s = first_level; s < n; s *= 2) {
    const std::size_t nodes = (n + s - 1) / s, pairs = nodes / 2;
    const std::size_t stride = std::min(s, keep), next_stride = std::min(2 * s, keep);
    // A pair's node goes where its first half was, when that leaves the
    // others' in place: while nothing is truncated, and at the top.
    const bool in_place = next_stride == 2 * stride || nodes <= 2;
    if (!in_place) next.resize((nodes - pairs) * next_stride);
    T* const to = in_place ? values.data() : next.data();
    // Where a pair's node goes in place, the words from there on that its
    // halves held, and the slack after them.
    const auto spare = [&](std::size_t pair) -> std::size_t {
      if (!in_place) return 0;
      return nodes <= 2 ? values.size() : std::min(2 * stride, values.size() - 2 * pair * stride);
    };
    const auto merge = [&](std::size_t pair, Scratch<T>& own) {
      const std::size_t d2 = std::min(s, n - (2 * pair + 1) * s);
      tree.merge(values.data() + 2 * pair * stride, s, values.data() + (2 * pair + 1) * stride, d2,
                 to + pair * next_stride, spare(pair), own);
    };
    if (whole_pairs(s)) {
      // The last buffer only where this level's own region cannot stand in.
      const bool spared = sizeof(T) == 4 && spare(pairs - 1) >= std::min(whole_length, 2 * s);
      if (!spared)
        for (Scratch<T>& own : scratch) grow(own.words[whole_primes], whole_length);
      const std::size_t step = per_task(s);
      parallel::for_each(tasks_at(s), [&](std::size_t task, std::size_t worker) {
        for (std::size_t pair = task * step; pair < std::min(pairs, (task + 1) * step); ++pair)
          merge(pair, scratch[worker]);
      });
    } else {
      // From here on the merges go one at a time: the other threads' buffers
      // are not needed again, and the calling thread's tables grow to the
      // top.
      if (!alone) {
        alone = true;
        for (std::size_t worker = 1; worker < scratch.size(); ++worker) scratch[worker] = {};
        grow_tables_to_top();
      }
      scratch[0].roots = {};
      for (std::size_t pair = 0; pair < pairs; ++pair) merge(pair, scratch[0]);
    }
    if (nodes % 2 == 1 && !in_place) {
      const std::size_t last = nodes - 1, d = std::min(stride, n - last * s);
      std::copy_n(values.data() + last * stride, d, next.data() + pairs * next_stride);
    }
    if (!in_place) values.swap(next);
  }
  values.resize(keep);
}

template void expand<std::uint32_t>(Coefficients<std::uint32_t>&, const ModArith&, Form,
                                    std::size_t);
template void expand<std::uint64_t>(Coefficients<std::uint64_t>&, const ModArith&, Form,
                                    std::size_t);

std::size_t expand_capacity(std::size_t n, std::size_t keep, std::uint64_t modulus) {
  // Slack up to a power of two, so that every pair's two halves and the
  // words after them hold the longest transform of its merge, where the
  // last prime's operand goes (by_transforms), while all of them are kept.
  const bool words = modulus <= (std::uint64_t{1} << 32);
  return words && keep >= n ? std::bit_ceil(n) : n;
}

std::size_t expand_table_bytes(std::size_t n, std::size_t keep, std::uint64_t modulus) {
  keep = std::min(keep, n);
  if (n < 2) return 0;
  const std::size_t primes = top_primes(modulus, n, keep);
  return primes * sizeof(u32) * ntt::table_words(table_length(longest_transform(n, keep)));
}

std::size_t expand_scratch_bytes(std::size_t n, std::size_t keep, std::uint64_t modulus,
                                 std::size_t threads) {
  keep = std::min(keep, n);
  if (n < 2) return 0;
  const std::size_t word = modulus <= (std::uint64_t{1} << 32) ? 4 : 8;
  const std::size_t longest = longest_transform(n, keep);
  const std::size_t primes = top_primes(modulus, n, keep);
  // A buffer a prime, and one more unless the values' slack stands in.
  const std::size_t own = primes + (word == 4 && keep >= n ? 0 : 1);
  const auto transforms = [&](std::size_t length, std::size_t buffers) {
    // The buffers on each thread, a staged schoolbook product, and one
    // twiddle table a prime.
    return buffers * (own * sizeof(u32) * length + word * length) +
           primes * sizeof(u32) * ntt::table_words(table_length(length));
  };
  // While the merges go to the threads whole, each takes at most its share
  // of the values; after, the calling thread takes the rest, alone.
  const std::size_t shared =
      std::min(longest, std::bit_ceil(std::max<std::size_t>(1, n / threads)));
  // (The calling thread's buffers and tables grow from the first phase's:
  // both are held while they move.)
  std::size_t bytes =
      std::max(transforms(shared, threads),
               transforms(longest, 1) + transforms(std::min(shared, longest / 2), 1));
  // The second buffer of the truncated levels, or the values' slack.
  bytes += keep < n ? word * n : word * (expand_capacity(n, keep, modulus) - n);
  // Past the longest transform, the halves and their products.
  if (std::min(n, 2 * keep) > kLongest) bytes += 6 * word * n;
  return bytes;
}

}  // namespace esym::modulus
