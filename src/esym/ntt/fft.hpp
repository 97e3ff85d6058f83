// Polynomial product over MOD by number-theoretic transform.
//
// A polynomial is a std::vector<int> of residues, the coefficient of t^i at
// index i. These functions are reentrant: each call uses its own workspace.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/export.hpp"

namespace esym::FFT {

// The longest transform MOD allows, and so the longest DFT.
inline constexpr std::size_t kMaxLength = kLongestTransform;

// Products with at most this many coefficients in the shorter operand are
// formed by the schoolbook method: up to here the transform gains nothing.
// Chosen by BM_Mult/4 .. BM_Mult/32 (bench/esym_bench); see
// docs/performance.md, products.
inline constexpr std::size_t kSchoolbookMaxShorter = 16;

// The transform of length N = A.size(), in place, in natural order:
// A[i] <- sum_j A[j] * w^(i*j) with w = 3^((MOD-1)/N) for type 1, and
// w^-1 for type -1, without the factor 1/N. Any type other than -1 is forward.
// Requires N a power of two up to kMaxLength and entries that are residues.
ESYM_API void DFT(std::span<int> A, int type);

// A <- A * B, of size A.size() + B.size() - 1, coefficients residues. Operands
// are reduced to residues first. An empty operand is the zero polynomial, so
// the product is empty. Any length: products longer than kMaxLength are
// formed from their values on several cosets of the roots of unity. B may be the same object as A.
ESYM_API void mult(std::vector<int>& A, const std::vector<int>& B);

}  // namespace esym::FFT
