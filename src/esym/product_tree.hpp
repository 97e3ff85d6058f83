// The product of many linear factors, multiplied out in a tree of products.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace esym {

// Factors per leaf of the tree, multiplied out one by one before the first
// transform; a power of two. Chosen by bench/product_tree_bench.
inline constexpr std::size_t kLeafSize = 16;

// Takes residues a_0 .. a_{n-1} and replaces them by the low n coefficients of
// the monic polynomial prod (t + a_i): on return values[j] = e_{n-j}, the
// (n-j)-th elementary symmetric value of the a_i; e_0 = 1 is left implied.
// Requires n <= 2^23. Works in place; the capacity of `values` grows to the
// next power of two of n, plus one scratch buffer as long while it runs.
void expand_product(std::vector<std::uint32_t>& values);

}  // namespace esym
