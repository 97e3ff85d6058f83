// The product of many linear factors, multiplied out in a tree of products.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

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
// `values` grows to product_buffer_words(n, wanted, prime) words, and up to
// the longest transform the tree takes scratch of half as many. Modulo MOD,
// or modulo the native transform prime `prime` (arith/native_fields.hpp) for
// residues modulo it.
void expand_product(Residues& values, std::size_t wanted = std::numeric_limits<std::size_t>::max(),
                    const ProductLimits& limits = {}, std::size_t prime = 0);

// The index in kTransformPrimes of `modulus` when it is a native transform
// prime other than MOD (754974721, 469762049, 167772161): the products
// modulo it are then formed by expand_product() modulo it, for any n.
std::optional<std::size_t> native_prime(std::uint64_t modulus);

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
ProductPlan product_plan(std::size_t n, std::size_t wanted, const ProductLimits& limits = {},
                         std::size_t prime = 0);

// The words expand_product(values, wanted) grows a buffer of n values to:
// reserving them up front, before the values are read, saves a copy.
std::size_t product_buffer_words(std::size_t n, std::size_t wanted, std::size_t prime = 0);

// A bound on the peak memory, in bytes, expand_product(values, wanted) takes
// for n values on `threads` threads, their buffer included.
std::size_t product_bytes(std::size_t n, std::size_t wanted, std::size_t threads,
                          std::size_t prime = 0);

}  // namespace esym
