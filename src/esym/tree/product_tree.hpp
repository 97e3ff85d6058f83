// The product of many linear factors, multiplied out in a tree of products.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "esym/arith/montgomery.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/ntt/long_product.hpp"
#include "esym/runtime/huge_pages.hpp"

namespace esym {

// Truncated products with at most this many coefficients are formed by the
// schoolbook method: up to here it is level with the transform or ahead.
// Chosen by BM_ExpandProductTruncated (n = 2^20); see docs/performance.md,
// truncation.
inline constexpr std::size_t kSchoolbookMaxKeep = 32;

// The levels up to blocks of this many factors run chunk by chunk, each in
// one thread's cache, before the levels above.
inline constexpr std::size_t kChunk = std::size_t{1} << 16;

// Chunks shrink so that every thread has one, but not below this. Chosen by
// BM_ExpandProduct/16384 on 16 threads; see docs/performance.md, tree.
inline constexpr std::size_t kSmallestChunk = std::size_t{1} << 12;

// Takes residues a_0 .. a_{n-1} and replaces them by the low coefficients of
// the monic polynomial prod (t + a_i): on return values[j] = e_{n-j}, the
// (n-j)-th elementary symmetric value of the a_i, for j < min(n, wanted)
// (e_0 = 1 is left implied). Asking for fewer coefficients lets every product
// of the tree be truncated. Any n: past the longest transform, blocks of that
// many factors are multiplied on cosets (long_product.hpp). Works in place;
// `values` grows to product_buffer_words(n, wanted) words, and up to the
// longest transform the tree takes scratch of half as many.
void expand_product(Residues& values, std::size_t wanted = std::numeric_limits<std::size_t>::max(),
                    const ProductLimits& limits = {});

// Modulo the transform primes users may ask for as their modulus (754974721,
// 469762049, 167772161), products of up to the longest transform are formed
// by the same tree, modulo the prime itself. native_prime() gives the
// prime's index in kTransformPrimes when `modulus` is one and n values that
// keep `wanted` coefficients take the tree of one transform (the only form
// expand_product_modulo() has); expand_product_modulo() is then
// expand_product() modulo that prime, for residues modulo it.
std::optional<std::size_t> native_prime(std::uint64_t modulus, std::size_t n, std::size_t wanted);

// Calls body(F{}) with F the field (arith/montgomery.hpp) of transform prime
// `prime` when it is one of those; else nothing.
template <class Body>
void with_native_field(std::size_t prime, const Body& body) {
  switch (kTransformPrimes[prime]) {
    case 754974721:
      return body(montgomery::Field<754974721>{});
    case 469762049:
      return body(montgomery::Field<469762049>{});
    case 167772161:
      return body(montgomery::Field<167772161>{});
    default:
      break;
  }
}

void expand_product_modulo(Residues& values, std::size_t wanted, std::size_t prime);

// How expand_product() forms a product: the factors multiplied out as one
// leaf, or in one tree, or in blocks of `base` factors by tree and then
// together on cosets (`base` a power of two up to the longest transform), or
// as halves multiplied on cosets beyond what the cosets reach.
enum class ProductMethod { kLeaves, kTree, kBlocks, kHalves };
struct ProductPlan {
  ProductMethod method;
  std::size_t keep;      // coefficients kept by the tree, a power of two
  std::size_t base = 0;  // kBlocks: factors per block
};
// The plan for n values of which the low `wanted` coefficients are used. A
// tree truncated to keep < n coefficients forms products of 2 * keep.
ProductPlan product_plan(std::size_t n, std::size_t wanted, const ProductLimits& limits = {});

// The words expand_product(values, wanted) grows a buffer of n values to:
// reserving them up front, before the values are read, saves a copy.
std::size_t product_buffer_words(std::size_t n, std::size_t wanted);

// A bound on the peak memory, in bytes, expand_product(values, wanted) takes
// for n values on `threads` threads, their buffer included.
std::size_t product_bytes(std::size_t n, std::size_t wanted, std::size_t threads);

}  // namespace esym
