// The low elementary symmetric values e_0 .. e_D alone.
#pragma once

#include <cstddef>

#include "esym/runtime/huge_pages.hpp"

namespace esym {

// e_0 .. e_D of residues a_i, which it overwrites, for D = min(max_degree,
// n): the low coefficients of prod (1 + a_i t), e_0 = 1 first. Zeros are
// factors 1 and drop out. Over the m others, prod (1 + a t) = P prod (t + 1/a)
// with P = prod a: the low coefficients of a monic product, which the tree
// truncates to D + 1, in O(m log^2 D) after one pass that inverts the values.
// Modulo MOD, or modulo the native transform prime `prime` for residues
// modulo it (native_prime()).
Residues low_elementary(Residues& values, std::size_t max_degree, std::size_t prime = 0);

}  // namespace esym
