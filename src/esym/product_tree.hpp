// The product of many linear factors, multiplied out in a tree of products.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace esym {

// Factors per leaf of the tree, multiplied out one by one before the first
// transform; a power of two. Chosen by bench/esym_bench (BM_ExpandProduct).
inline constexpr std::size_t kLeafSize = 16;

// Truncated products with at most this many coefficients are formed by the
// schoolbook method. Chosen by bench/esym_bench (BM_ExpandProductTruncated).
inline constexpr std::size_t kSchoolbookMaxKeep = 32;

// Takes residues a_0 .. a_{n-1} and replaces them by the low coefficients of
// the monic polynomial prod (t + a_i): on return values[j] = e_{n-j}, the
// (n-j)-th elementary symmetric value of the a_i, for j < min(n, wanted)
// (e_0 = 1 is left implied). Asking for fewer coefficients lets every product
// of the tree be truncated. Requires n <= 2^23. Works in place; the capacity
// of `values` grows to the next power of two of n, plus scratch as large.
void expand_product(std::vector<std::uint32_t>& values,
                    std::size_t wanted = std::numeric_limits<std::size_t>::max());

}  // namespace esym
