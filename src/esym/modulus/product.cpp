#include "esym/modulus/product.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "esym/arith/crt.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym::modulus {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// Products whose shorter operand has at most this many coefficients are
// formed by the schoolbook method; see docs/performance.md, other moduli.
constexpr std::size_t kSchoolbookMax = 32;

// Products of a transform longer than this are split (by_halves).
constexpr std::size_t kLongest = std::size_t{1} << kMaxLog2TransformLength;

// Passes over at least this many coefficients are shared out to the threads.
constexpr std::size_t kGrain = 1024;

// Unsigned integers of any size, least significant limb first: the bound on a
// product's exact coefficients against the product of the primes.
using Limbs = std::vector<u64>;
void multiply(Limbs& x, u64 factor) {
  u128 carry = 0;
  for (u64& limb : x) {
    carry += u128{limb} * factor;
    limb = static_cast<u64>(carry);
    carry >>= 64;
  }
  if (carry != 0) x.push_back(static_cast<u64>(carry));
}
bool less(Limbs a, Limbs b) {
  while (!a.empty() && a.back() == 0) a.pop_back();
  while (!b.empty() && b.back() == 0) b.pop_back();
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// What one thread's merges reuse.
struct Scratch {
  std::array<std::vector<u32>, kTransformPrimes.size() + 1>
      words;  // a buffer a prime, and one more
};

template <class T>
class Tree {
 public:
  Tree(const ModArith& m, Form form, std::size_t keep) : m_(m), form_(form), keep_(keep) {
    for (std::size_t count = 2; count <= kTransformPrimes.size(); ++count)
      crt_[count].emplace(count, m);
  }

  // out[0, min(d1 + d2, keep)) for the node of d1 + d2 factors, from the
  // nodes of d1 and d2 factors with their min(d, keep) stored coefficients
  // at f and g. out is neither.
  void merge(const T* f, std::size_t d1, const T* g, std::size_t d2, T* out,
             Scratch& scratch) const {
    const std::size_t lf = std::min(d1, keep_), lg = std::min(d2, keep_);
    const std::size_t count = std::min(d1 + d2, keep_);
    if (form_ == Form::kMonic) {
      // (t^d1 + f)(t^d2 + g) = t^(d1+d2) + f g + t^d1 g + t^d2 f.
      product(f, lf, g, lg, count, out, scratch);
      add_shifted(out, count, g, lg, d1);
      add_shifted(out, count, f, lf, d2);
    } else {
      // (1 + t f)(1 + t g) = 1 + t (f + g) + t^2 f g.
      if (count > 1) product(f, lf, g, lg, count - 1, out + 1, scratch);
      out[0] = 0;
      add_shifted(out, count, f, lf, 0);
      add_shifted(out, count, g, lg, 0);
    }
  }

 private:
  // out[0, count) = the coefficients [0, count) of f g, f and g of la and lb
  // coefficients.
  void product(const T* f, std::size_t la, const T* g, std::size_t lb, std::size_t count, T* out,
               Scratch& scratch) const {
    la = std::min(la, count);
    lb = std::min(lb, count);
    const std::size_t full = la + lb - 1;
    if (full < count) std::fill(out + full, out + count, T{0});
    count = std::min(count, full);
    if (std::min(la, lb) <= kSchoolbookMax) return schoolbook(f, la, g, lb, count, out);
    if (full <= kLongest) return by_transforms(f, la, g, lb, count, out, scratch);
    by_halves(f, la, g, lb, count, out, scratch);
  }

  void schoolbook(const T* f, std::size_t la, const T* g, std::size_t lb, std::size_t count,
                  T* out) const {
    // A product of two residues is below 2^124: four of them sum below 2^126,
    // which residue_wide() takes; below 2^32 any number do.
    constexpr std::size_t kTermsBetweenReductions = sizeof(T) == 4 ? SIZE_MAX : 4;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t first = i + 1 > lb ? i + 1 - lb : 0, last = std::min(i, la - 1);
      u128 sum = 0;
      std::size_t terms = 0;
      for (std::size_t j = first; j <= last; ++j) {
        sum += u128{f[j]} * g[i - j];
        if (++terms == kTermsBetweenReductions) {
          sum = m_.residue_wide(sum);
          terms = 1;
        }
      }
      out[i] = static_cast<T>(m_.residue_wide(sum));
    }
  }

  // Modulo each of the primes the exact coefficients need, by one cyclic
  // convolution long enough not to wrap, then recombined.
  void by_transforms(const T* f, std::size_t la, const T* g, std::size_t lb, std::size_t count,
                     T* out, Scratch& scratch) const {
    const std::size_t length = std::bit_ceil(la + lb - 1);
    const std::size_t primes =
        std::max<std::size_t>(2, primes_needed(m_.modulus(), std::min(la, lb)));
    std::vector<u32>& other = scratch.words[primes];
    other.resize(length);
    std::array<const u32*, kTransformPrimes.size()> residues{};
    for (std::size_t i = 0; i < primes; ++i) {
      std::vector<u32>& own = scratch.words[i];
      own.resize(length);
      to_prime(f, la, own.data(), length, i);
      to_prime(g, lb, other.data(), length, i);
      ntt::cyclic_convolution(own.data(), other.data(), length, ntt::roots_for(length, i));
      residues[i] = own.data();
    }
    const Crt& crt = *crt_[primes];
    parallel::for_ranges(count, kGrain, [&](std::size_t begin, std::size_t end) {
      std::array<const u32*, kTransformPrimes.size()> from{};
      for (std::size_t i = 0; i < primes; ++i) from[i] = residues[i] + begin;
      crt.combine(from.data(), end - begin, out + begin);
    });
  }

  // a[0, length): the n residues of x as words in [0, 4p) for transform
  // prime `prime`, then zeros.
  static void to_prime(const T* x, std::size_t n, u32* a, std::size_t length, std::size_t prime) {
    const u64 p = kTransformPrimes[prime];
    // floor((2^64 - 1) / p): the quotient it gives falls short by at most 2.
    const u64 inverse = ~u64{0} / p;
    parallel::for_ranges(length, kGrain, [&](std::size_t begin, std::size_t end) {
      const std::size_t stop = std::min(end, std::max(begin, n));
      for (std::size_t i = begin; i < stop; ++i) {
        if constexpr (sizeof(T) == 4) {
          a[i] = x[i] >= 4 * p ? static_cast<u32>(x[i] - 4 * p) : x[i];  // x < 2^32 < 8p
        } else {
          const u64 q = static_cast<u64>((u128{x[i]} * inverse) >> 64);
          a[i] = static_cast<u32>(x[i] - q * p);  // below 3p
        }
      }
      std::fill(a + stop, a + end, 0u);
    });
  }

  // Past the longest transform: f = f0 + t^h f1 and g = g0 + t^h g1 for h
  // half the longer, and f g = f0 g0 + t^h ((f0 + f1)(g0 + g1) - f0 g0 -
  // f1 g1) + t^2h f1 g1, by Karatsuba's three products (two when g1 is
  // empty), each shorter.
  void by_halves(const T* f, std::size_t la, const T* g, std::size_t lb, std::size_t count, T* out,
                 Scratch& scratch) const {
    if (la < lb) return by_halves(g, lb, f, la, count, out, scratch);
    const std::size_t h = (la + 1) / 2;
    std::vector<T> whole(la + lb - 1, 0), part;
    const auto multiply_into = [&](const T* x, std::size_t lx, const T* y, std::size_t ly) {
      part.assign(lx + ly - 1, 0);
      product(x, lx, y, ly, lx + ly - 1, part.data(), scratch);
    };
    const auto add_at = [&](std::size_t shift, bool subtract) {
      for (std::size_t i = 0; i < part.size(); ++i)
        whole[shift + i] = static_cast<T>(subtract ? m_.sub(whole[shift + i], part[i])
                                                   : m_.add(whole[shift + i], part[i]));
    };
    if (lb <= h) {
      multiply_into(f, h, g, lb);
      add_at(0, false);
      multiply_into(f + h, la - h, g, lb);
      add_at(h, false);
    } else {
      const std::size_t l1 = la - h, m1 = lb - h;
      std::vector<T> fs(f, f + h), gs(g, g + h);
      for (std::size_t i = 0; i < l1; ++i) fs[i] = static_cast<T>(m_.add(fs[i], f[h + i]));
      for (std::size_t i = 0; i < m1; ++i) gs[i] = static_cast<T>(m_.add(gs[i], g[h + i]));
      multiply_into(fs.data(), h, gs.data(), h);
      add_at(h, false);
      multiply_into(f, h, g, h);
      add_at(0, false);
      add_at(h, true);
      multiply_into(f + h, l1, g + h, m1);
      add_at(2 * h, false);
      add_at(h, true);
    }
    std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(count), out);
  }

  // out[shift + i] += x[i] for shift + i < count.
  void add_shifted(T* out, std::size_t count, const T* x, std::size_t n, std::size_t shift) const {
    if (shift >= count) return;
    const std::size_t terms = std::min(n, count - shift);
    parallel::for_ranges(terms, kGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        out[shift + i] = static_cast<T>(m_.add(out[shift + i], x[i]));
    });
  }

  const ModArith& m_;
  Form form_;
  std::size_t keep_;
  std::array<std::optional<Crt>, kTransformPrimes.size() + 1> crt_;
};

}  // namespace

std::size_t primes_needed(std::uint64_t modulus, std::size_t terms) {
  Limbs bound{1}, product{1};
  multiply(bound, terms);
  multiply(bound, modulus - 1);
  multiply(bound, modulus - 1);
  for (std::size_t count = 1; count <= kTransformPrimes.size(); ++count) {
    multiply(product, kTransformPrimes[count - 1]);
    if (less(bound, product)) return count;
  }
  return 0;
}

template <class T>
void expand(std::vector<T>& values, const ModArith& m, Form form, std::size_t keep) {
  const std::size_t n = values.size();
  keep = std::min(keep, n);
  if (keep == 0) return values.clear();
  const Tree<T> tree(m, form, keep);
  std::vector<Scratch> scratch(parallel::threads());
  std::vector<T> next;
  // The level of nodes of s factors: node i, of d_i = min(s, n - i s)
  // factors, has its min(d_i, keep) coefficients at i * min(s, keep).
  for (std::size_t s = 1; s < n; s *= 2) {
    const std::size_t nodes = (n + s - 1) / s, pairs = nodes / 2;
    const std::size_t stride = std::min(s, keep), next_stride = std::min(2 * s, keep);
    next.resize((nodes - pairs) * next_stride);
    const auto merge = [&](std::size_t pair, Scratch& own) {
      const std::size_t d2 = std::min(s, n - (2 * pair + 1) * s);
      tree.merge(values.data() + 2 * pair * stride, s, values.data() + (2 * pair + 1) * stride, d2,
                 next.data() + pair * next_stride, own);
    };
    // Whole pairs to the threads while there are enough of them; past that
    // the merges share out their own transforms and passes.
    const std::size_t per_task = std::max<std::size_t>(1, 65536 / (2 * s));
    const std::size_t tasks = (pairs + per_task - 1) / per_task;
    if (tasks >= parallel::width() && tasks > 1) {
      parallel::for_each(tasks, [&](std::size_t task, std::size_t worker) {
        for (std::size_t pair = task * per_task; pair < std::min(pairs, (task + 1) * per_task);
             ++pair)
          merge(pair, scratch[worker]);
      });
    } else {
      for (std::size_t pair = 0; pair < pairs; ++pair) merge(pair, scratch[0]);
    }
    if (nodes % 2 == 1) {
      const std::size_t last = nodes - 1, d = std::min(stride, n - last * s);
      std::copy_n(values.data() + last * stride, d, next.data() + pairs * next_stride);
    }
    values.swap(next);
  }
  values.resize(keep);
}

template void expand<std::uint32_t>(std::vector<std::uint32_t>&, const ModArith&, Form,
                                    std::size_t);
template void expand<std::uint64_t>(std::vector<std::uint64_t>&, const ModArith&, Form,
                                    std::size_t);

std::size_t expand_scratch_bytes(std::size_t n, std::size_t keep, std::size_t value_bytes,
                                 std::size_t threads) {
  // The second level buffer; each thread's words for the primes, at most
  // seven transforms of the longest merge; the recombined product.
  const std::size_t longest = std::min(kLongest, std::bit_ceil(2 * std::min(n, keep)));
  return n * value_bytes +
         (kTransformPrimes.size() + 1) * longest * sizeof(u32) * std::min<std::size_t>(threads, 2) +
         2 * longest * value_bytes;
}

}  // namespace esym::modulus
