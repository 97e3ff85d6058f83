#include "esym/ntt/long_product.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

#include "esym/arith/montgomery.hpp"
#include "esym/arith/native_fields.hpp"
#include "esym/ntt/fft.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/huge_pages.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/runtime/phase_times.hpp"

namespace esym {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Everything below works in the field F of one native transform prime
// (arith/native_fields.hpp); the functions of the header pick it by index.

template <class F>
u32 inverse_of(u64 x) {
  return F::pow(x, F::P - 2);
}

// The inverse of the r x r matrix V[c][q] = d_c^q, by Gauss-Jordan
// elimination, in Montgomery form; row q gives the coefficient of Y^q.
template <class F>
std::vector<u32> vandermonde_inverse(std::span<const u32> points) {
  constexpr u64 P = F::P;
  const std::size_t r = points.size();
  std::vector<u64> m(r * 2 * r, 0);  // [V | I], plain residues
  const auto at = [&](std::size_t row, std::size_t col) -> u64& { return m[row * 2 * r + col]; };
  for (std::size_t c = 0; c < r; ++c) {
    u64 power = 1;
    for (std::size_t q = 0; q < r; ++q, power = power * points[c] % P) at(c, q) = power;
    at(c, r + c) = 1;
  }
  for (std::size_t col = 0; col < r; ++col) {
    std::size_t pivot = col;
    while (at(pivot, col) == 0) ++pivot;  // the points are distinct: V is invertible
    for (std::size_t j = 0; j < 2 * r; ++j) std::swap(at(pivot, j), at(col, j));
    const u64 inverse = inverse_of<F>(at(col, col));
    for (std::size_t j = 0; j < 2 * r; ++j) at(col, j) = at(col, j) * inverse % P;
    for (std::size_t row = 0; row < r; ++row) {
      const u64 f = at(row, col);
      if (row == col || f == 0) continue;
      for (std::size_t j = 0; j < 2 * r; ++j) at(row, j) = (at(row, j) + (P - f) * at(col, j)) % P;
    }
  }
  // [I | V^-1]: V^-1 maps the values z_c to the coefficients u_q.
  std::vector<u32> inverse(r * r);
  for (std::size_t q = 0; q < r; ++q)
    for (std::size_t c = 0; c < r; ++c)
      inverse[q * r + c] = F::to_montgomery(static_cast<u32>(at(q, r + c)));
  return inverse;
}

// Twists go block by block: a table of g^j for j < kTwistBlock, pointwise,
// and g to the block's start, a scale, both by the vector kernels.
constexpr std::size_t kTwistBlock = 2048;

// g^j for j < kTwistBlock, Montgomery form, and g^t for any t.
template <class F>
class Powers {
 public:
  explicit Powers(u32 g) : g_(g), table_(kTwistBlock) {
    const u32 step = F::to_montgomery(g);
    u32 power = F::to_montgomery(1);
    for (u32& entry : table_) {
      entry = power;
      power = F::canonical_from_2p(F::mul(power, step));
    }
  }
  const u32* table() const { return table_.data(); }
  u32 at(std::size_t t) const { return F::to_montgomery(F::pow(g_, t)); }

 private:
  u32 g_;
  std::vector<u32> table_;
};

// dst[t] <- g^t * sum_q d^q * f_{t + q T} for t < T: f(g x) mod (x^T - 1)
// with the leading 1 of a monic f included. d = g^T a plain residue;
// output in [0, 4p).
template <class F>
void twist(const Operand& f, const Powers<F>& g, u32 d, std::size_t transform, u32* dst) {
  constexpr std::size_t prime = kPrimeIndex<F>;
  const u32* a = f.coefficients;
  const std::size_t length = f.length;
  const std::size_t folds = (length + transform - 1) / transform;  // terms per t, at most
  std::vector<u32> d_powers(folds);                                // d^q, Montgomery
  for (std::size_t q = 0; q < folds; ++q) d_powers[q] = F::to_montgomery(F::pow(d, q));
  const std::size_t block = std::min(kTwistBlock, transform);
  parallel::for_ranges(transform, block, [&](std::size_t begin, std::size_t end) {
    std::vector<u32> term(block);
    for (std::size_t t0 = begin; t0 < end; t0 += block) {
      const std::size_t count = std::min(block, end - t0);
      const u32* source = a + t0;
      if (folds > 1 || t0 + count > length) {  // not one run of coefficients: gather it
        if (t0 >= length) {
          std::fill(dst + t0, dst + t0 + count, 0);
          continue;
        }
        const std::size_t run = std::min(count, length - t0);
        std::copy(a + t0, a + t0 + run, dst + t0);  // [0, p)
        std::fill(dst + t0 + run, dst + t0 + count, 0);
        for (std::size_t q = 1, j = t0 + transform; j < length; ++q, j += transform) {
          const std::size_t terms = std::min(count, length - j);
          ntt::scale(term.data(), a + j, terms, d_powers[q], prime);  // [0, 2p)
          for (std::size_t i = 0; i < terms; ++i)
            dst[t0 + i] = montgomery::reduce_below(dst[t0 + i] + term[i], F::P2);
        }
        source = dst + t0;
      }
      ntt::pointwise(dst + t0, source, g.table(), count, prime);  // [0, 2p)
      ntt::scale(dst + t0, dst + t0, count, g.at(t0), prime);     // [0, 2p)
    }
  });
  if (f.monic) {
    const std::size_t t = length % transform;
    const u32 d_power = F::pow(d, length / transform);
    dst[t] += F::canonical_from_2p(F::mul(d_power, g.at(t)));  // d^q g^t, plain; [0, 3p)
  }
}

// Whether the operand's room may hold a coset's values: its own place, and
// where that lies in `out`, a whole number of transforms into it, so that
// the recombination, which writes position t + q T of out only after it has
// read position t of every coset, never overwrites values it has not read.
bool has_room(const Operand& f, const u32* out, std::size_t unknowns, std::size_t transform) {
  if (f.room == nullptr || f.room != f.coefficients) return false;
  const auto room = reinterpret_cast<std::uintptr_t>(f.room);
  const auto begin = reinterpret_cast<std::uintptr_t>(out);
  const std::uintptr_t end = begin + unknowns * sizeof(u32);
  if (room + transform * sizeof(u32) <= begin || room >= end) return true;
  return room >= begin && (room - begin) % (transform * sizeof(u32)) == 0;
}

}  // namespace

std::size_t unknown_coefficients(std::span<const Operand> operands) {
  std::size_t degree = 0;
  bool monic = true;
  for (const Operand& f : operands) {
    degree += f.monic ? f.length : f.length - 1;
    monic = monic && f.monic;
  }
  return monic ? degree : degree + 1;
}

void FirstCoset::multiply(const u32* spectrum, std::size_t transform) {
  if (operands_++ == 0) {
    values_.allocate(transform);
    std::copy(spectrum, spectrum + transform, values_.data());
  } else {
    ntt::pointwise(values_.data(), values_.data(), spectrum, transform, prime_);  // [0, 2p)
  }
}

std::size_t coset_product_words(std::size_t coefficients, std::size_t transform) {
  const std::size_t cosets = (coefficients + transform - 1) / transform;
  return (cosets + 1) * transform;
}

std::size_t longest_coset_product(std::size_t prime, std::size_t transform) {
  const std::size_t p = kTransformPrimes[prime];
  return (p - 1) / transform * transform;
}

namespace {

template <class F>
void multiply_on_cosets_in(std::span<const Operand> operands, u32* out, std::size_t transform,
                           FirstCoset* first) {
  constexpr std::size_t prime = kPrimeIndex<F>;
  const std::size_t unknowns = unknown_coefficients(operands);
  const std::size_t cosets = (unknowns + transform - 1) / transform;
  if (cosets == 0) return;
  if (cosets > (F::P - 1) / transform)
    throw std::length_error("product too long for the cosets of the field");
  const bool all_monic =
      std::all_of(operands.begin(), operands.end(), [](const Operand& f) { return f.monic; });
  const ntt::RootTable& roots = ntt::roots_for(transform, prime);

  // Coset c's values, then the coefficients of C(g_c x) mod (x^T - 1), in
  // values[c]: coset 0 in `first` when it has some; the last coset in the
  // operands' own places when every operand it twists has room there (each
  // twisted in place and multiplied into the next); the others in buffers,
  // with one more for the operand being twisted.
  const std::size_t known = first != nullptr ? first->operands() : 0;
  const std::size_t last = cosets - 1;
  const std::size_t first_twisted = last == 0 ? known : 0;  // in the last coset
  const bool last_in_place =
      std::all_of(operands.begin() + static_cast<std::ptrdiff_t>(first_twisted), operands.end(),
                  [&](const Operand& f) { return has_room(f, out, unknowns, transform); });
  std::vector<u32*> values(cosets, nullptr);
  std::vector<bool> own_buffer(cosets);
  bool needs_work = false;
  for (std::size_t c = 0; c < cosets; ++c) {
    const bool from_first = c == 0 && known > 0;
    const std::size_t twisted = operands.size() - (c == 0 ? known : 0);
    if (c == last && last_in_place) continue;
    own_buffer[c] = !from_first;
    needs_work = needs_work || twisted >= (from_first ? 1 : 2);
  }
  const auto buffers = static_cast<std::size_t>(
      std::count(own_buffer.begin(), own_buffer.end(), true) + (needs_work ? 1 : 0));
  Words buffer;
  buffer.allocate(buffers * transform);
  u32* next = buffer.data();
  for (std::size_t c = 0; c < cosets; ++c)
    if (own_buffer[c]) values[c] = std::exchange(next, next + transform);
  u32* work = needs_work ? next : nullptr;
  if (known > 0) values[0] = first->values();

  std::vector<u32> d(cosets);
  std::vector<Powers<F>> g, g_inverse;
  // Each product of spectra leaves a factor 2^-32, the unscaled inverse a
  // factor T: a Montgomery product by 2^(32 * products) / T, on the
  // inverse's way in, removes both and leaves plain residues. The first
  // coset's known values are in Montgomery form, a factor 2^32 more.
  const auto rescale = [&](std::size_t products) {
    return static_cast<u32>(u64{F::pow(u64{1} << 32, products)} * inverse_of<F>(transform) % F::P);
  };
  for (std::size_t c = 0; c < cosets; ++c) {
    const u32 root = F::pow(F::kGenerator, c);
    g.emplace_back(root);
    g_inverse.emplace_back(inverse_of<F>(root));
    d[c] = F::pow(root, transform);
    const bool in_place = c == last && last_in_place;
    for (std::size_t i = c == 0 ? known : 0; i < operands.size(); ++i) {
      if (i == 0 && !in_place) {
        twist(operands[i], g[c], d[c], transform, values[c]);
        ntt::forward(values[c], transform, 0, roots);
        continue;
      }
      u32* const place = in_place ? operands[i].room : work;
      twist(operands[i], g[c], d[c], transform, place);
      if (i == 0) {
        ntt::forward(place, transform, 0, roots);
      } else {
        ntt::forward_times(place, transform, 0, roots, values[c]);
        if (!in_place) work = values[c];
      }
      values[c] = place;
    }
    const std::size_t products = c == 0 && known > 0 ? operands.size() - known : operands.size();
    ntt::inverse_scaled(values[c], values[c], transform, 0, roots, rescale(products));  // [0, 2p)
  }

  // z_c(t) = g_c^-t * (coefficient t of C(g_c x) mod (x^T - 1)) = P_t(d_c);
  // V^-1 turns them into C_{t + q T}. A monic C of degree r T has one term
  // more at t = 0, its leading 1, which is known: d_c^r comes off z_c(0).
  const std::vector<u32> inverse = vandermonde_inverse<F>(d);
  const bool leading_wraps = all_monic && unknowns == cosets * transform;
  const std::size_t block = std::min(kTwistBlock, transform);
  parallel::for_ranges(transform, block, [&](std::size_t begin, std::size_t end) {
    std::vector<u32> z(cosets * block), sum(block), term(block);
    for (std::size_t t0 = begin; t0 < end; t0 += block) {
      const std::size_t count = std::min(block, end - t0);
      for (std::size_t c = 0; c < cosets; ++c) {
        u32* zc = z.data() + c * block;
        ntt::pointwise(zc, values[c] + t0, g_inverse[c].table(), count, prime);  // [0, 2p)
        ntt::scale(zc, zc, count, g_inverse[c].at(t0), prime);                   // [0, 2p)
        if (t0 == 0 && leading_wraps)
          zc[0] = montgomery::reduce_below(zc[0] + F::P2 - F::pow(d[c], cosets), F::P2);
      }
      for (std::size_t q = 0; q < cosets && t0 + q * transform < unknowns; ++q) {
        const std::size_t first = t0 + q * transform;
        const std::size_t terms = std::min(count, unknowns - first);
        std::fill(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(terms), 0);
        for (std::size_t c = 0; c < cosets; ++c) {
          ntt::scale(term.data(), z.data() + c * block, terms, inverse[q * cosets + c], prime);
          for (std::size_t i = 0; i < terms; ++i)
            sum[i] = montgomery::reduce_below(sum[i] + term[i], F::P2);
        }
        for (std::size_t i = 0; i < terms; ++i) out[first + i] = F::canonical_from_2p(sum[i]);
      }
    }
  });
}

template <class F>
std::vector<u32> schoolbook(std::span<const u32> a, std::span<const u32> b) {
  std::vector<u64> acc(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) acc[i + j] = (acc[i + j] + u64{a[i]} * b[j]) % F::P;
  return {acc.begin(), acc.end()};
}

// out[i] <- out[i] + sign * x[i], residues.
template <class F>
void add_into(std::span<u32> out, std::span<const u32> x, bool subtract = false) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    const u32 term = subtract && x[i] != 0 ? F::P - x[i] : x[i];
    out[i] = montgomery::reduce_below(out[i] + term, F::P);
  }
}

template <class F>
std::vector<u32> sum_of_halves(std::span<const u32> low, std::span<const u32> high) {
  std::vector<u32> sum(low.begin(), low.end());
  add_into<F>(sum, high);
  return sum;
}

template <class F>
std::vector<u32> long_product_in(std::span<const u32> a, std::span<const u32> b,
                                 const ProductLimits& limits) {
  constexpr std::size_t prime = kPrimeIndex<F>;
  if (a.size() < b.size()) std::swap(a, b);
  const std::size_t length = a.size() + b.size() - 1;
  if (b.size() <= FFT::kSchoolbookMaxShorter) return schoolbook<F>(a, b);
  if (length <= limits.transform) {
    const std::size_t n = std::bit_ceil(length);
    std::vector<u32> x(n, 0), y(n, 0);
    std::copy(a.begin(), a.end(), x.begin());
    std::copy(b.begin(), b.end(), y.begin());
    ntt::cyclic_convolution(x.data(), y.data(), n, prime);
    x.resize(length);
    return x;
  }
  if (length <= std::min(limits.coset_product, longest_coset_product(prime, limits.transform))) {
    std::vector<u32> product(length);
    const Operand operands[] = {{a.data(), a.size(), false}, {b.data(), b.size(), false}};
    multiply_on_cosets_in<F>(operands, product.data(), limits.transform, nullptr);
    return product;
  }
  // a = a0 + x^h a1, b = b0 + x^h b1, each half shorter than the product.
  const std::size_t h = (a.size() + 1) / 2;
  const auto a0 = a.first(h), a1 = a.subspan(h);
  std::vector<u32> product(length, 0);
  if (b.size() <= h) {  // a0 b + x^h a1 b
    add_into<F>(product, long_product_in<F>(a0, b, limits));
    add_into<F>(std::span(product).subspan(h), long_product_in<F>(a1, b, limits));
    return product;
  }
  const auto b0 = b.first(h), b1 = b.subspan(h);
  // Karatsuba: the middle term is (a0 + a1)(b0 + b1) - a0 b0 - a1 b1.
  std::vector<u32> middle =
      long_product_in<F>(sum_of_halves<F>(a0, a1), sum_of_halves<F>(b0, b1), limits);
  {
    const std::vector<u32> low = long_product_in<F>(a0, b0, limits);
    add_into<F>(product, low);
    add_into<F>(middle, low, /*subtract=*/true);
  }
  {
    const std::vector<u32> high = long_product_in<F>(a1, b1, limits);
    add_into<F>(std::span(product).subspan(2 * h), high);
    add_into<F>(middle, high, /*subtract=*/true);
  }
  add_into<F>(std::span(product).subspan(h), middle);
  return product;
}

}  // namespace

void multiply_on_cosets(std::span<const Operand> operands, u32* out, std::size_t transform,
                        FirstCoset* first, std::size_t prime) {
  const phase_times::Timer timer(phase_times::kCosets);
  if (first != nullptr && first->prime() != prime)
    throw std::logic_error("the first coset's values are modulo another prime");
  const bool native = with_native_field(prime, [&](auto field) {
    multiply_on_cosets_in<decltype(field)>(operands, out, transform, first);
  });
  if (!native) throw std::logic_error("no products on cosets modulo this prime");
}

std::vector<u32> long_product(std::span<const u32> a, std::span<const u32> b,
                              const ProductLimits& limits, std::size_t prime) {
  std::vector<u32> product;
  const bool native = with_native_field(
      prime, [&](auto field) { product = long_product_in<decltype(field)>(a, b, limits); });
  if (!native) throw std::logic_error("no long products modulo this prime");
  return product;
}

}  // namespace esym
