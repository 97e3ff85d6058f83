#include "esym/tree/elementary.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "esym/arith/native_fields.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Nonzero residues are inverted in batches of this many, one power each,
// kLanes batches side by side: value i of a chunk goes to lane i % kLanes,
// so that the lanes' chains of products overlap in the processor.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kChunk = kLanes * 1024;

// Replaces nonzero residues by their inverses, by prefix products (three
// products a value and one power a batch); returns the product of the values.
// Modulo F's prime.
template <class F>
u32 invert_all(Residues& values) {
  constexpr u64 P = F::P;
  const std::size_t n = values.size(), chunks = (n + kChunk - 1) / kChunk;
  std::vector<u64> products(chunks);
  u32* const v = values.data();
  parallel::for_ranges(n, kChunk, [&](std::size_t begin, std::size_t end) {
    std::vector<u32> prefix(kChunk);
    for (std::size_t first = begin; first < end; first += kChunk) {
      const std::size_t size = std::min(end - first, kChunk);
      u32* const a = v + first;
      u64 running[kLanes];
      std::fill(running, running + kLanes, 1);
      std::size_t i = 0;
      for (; i + kLanes <= size; i += kLanes)
        for (std::size_t l = 0; l < kLanes; ++l)
          prefix[i + l] = static_cast<u32>(running[l] = running[l] * a[i + l] % P);
      for (std::size_t l = 0; i < size; ++i, ++l)
        prefix[i] = static_cast<u32>(running[l] = running[l] * a[i] % P);
      u64 product = 1, inverse[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) {
        product = product * running[l] % P;
        inverse[l] = F::pow(running[l], P - 2);
      }
      products[first / kChunk] = product;
      // Back down each lane: a_i^-1 is the inverse of its prefix times the
      // prefix before it, and the inverse of that prefix is the next one's times a_i.
      for (std::size_t j = size; j-- > kLanes;) {
        const std::size_t l = j % kLanes;
        const u64 value = a[j];
        a[j] = static_cast<u32>(inverse[l] * prefix[j - kLanes] % P);
        inverse[l] = inverse[l] * value % P;
      }
      for (std::size_t j = 0; j < std::min(size, kLanes); ++j) a[j] = static_cast<u32>(inverse[j]);
    }
  });
  u64 product = 1;
  for (const u64 p : products) product = product * p % P;
  return static_cast<u32>(product);
}

}  // namespace

Residues low_elementary(Residues& values, std::size_t max_degree, std::size_t prime) {
  const std::size_t degree = std::min(max_degree, values.size());
  Residues e(degree + 1, 0);
  e[0] = 1;
  drop_zeros(values);
  const std::size_t m = values.size();
  if (degree == 0 || m == 0) return e;
  if (degree >= m) {
    // Every e_j up to m is wanted: the whole product of the values, whose
    // low coefficients are e_m, e_(m-1), .., e_1.
    expand_product(values, std::numeric_limits<std::size_t>::max(), {}, prime);
    for (std::size_t j = 1; j <= m; ++j) e[j] = values[m - j];
    return e;
  }
  // e_j = P e_(m-j)(1/a), and e_(m-j)(1/a) is the j-th low coefficient of
  // prod (t + 1/a).
  const bool native = with_native_field(prime, [&](auto field) {
    using F = decltype(field);
    const u64 product = invert_all<F>(values);
    expand_product(values, degree + 1, {}, prime);
    for (std::size_t j = 1; j <= degree; ++j) e[j] = static_cast<u32>(product * values[j] % F::P);
  });
  if (!native) throw std::logic_error("no tree modulo this prime");
  return e;
}

}  // namespace esym
