// From the elementary symmetric values to the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "esym/tree/product_tree.hpp"

namespace esym {

// weighted_sum_of_reversed() goes to the threads in blocks of this many terms.
inline constexpr std::size_t kSplitSumTerms = std::size_t{1} << 16;

// The answer for n values and parameter k,
//   e_n - sum_{j=0..n} c_j e_{n-j} = -sum_{j=1..n} c_j e_{n-j},
//   c_j = (-1)^j k (k-1) ... (k-j+1) / n^j  (mod MOD),
// with k taken as its floor residue, from the values r_j = e_{n-j} given as:
// r_j = 0 for j < shift, r_j = low[j - shift] for shift <= j < n, r_n =
// leading. c_j = 0 for j > k, so low needs only the entries for j <= k.
// Requires n >= 1 and residues throughout; 1/n is the inverse of n's residue,
// which is 0 when MOD divides n, as every inverse here.
int weighted_sum_of_reversed(std::span<const std::uint32_t> low, std::size_t shift, std::size_t n,
                             std::uint32_t leading, std::int64_t k);

// Takes the zero values out of residues a_i, keeping the order of the
// others; returns how many there were.
std::size_t drop_zeros(Residues& values);

// prod (t + a_i) of residues a_i, which it overwrites, with the zero values
// taken out first: each is the factor t, a shift that costs nothing to
// multiply by. Returns the number z of zeros, and leaves in values the
// coefficients expand_product() gives for the m = n - z others: the product
// is t^z * (t^m + values[m-1] t^(m-1) + ... + values[0]), of which the low
// `wanted` coefficients are exact (values[j] for j < wanted - z).
std::size_t expand_dropping_zeros(Residues& values,
                                  std::size_t wanted = std::numeric_limits<std::size_t>::max());

// How many low coefficients of the product answer_in_place() uses for n
// values and parameter k: the weights vanish beyond them.
std::size_t coefficients_used(std::size_t n, std::int64_t k);

// The whole computation on residues a_i, which it overwrites. Requires
// values.size() >= 1.
int answer_in_place(Residues& values, std::int64_t k);

// answer_in_place() and expand_dropping_zeros() (the whole product) modulo
// native_prime()'s transform prime `prime`, for residues modulo it: the same
// tree, on cosets past the longest transform as modulo MOD.
std::uint32_t answer_in_place_modulo(Residues& values, std::int64_t k, std::size_t prime);
std::size_t expand_dropping_zeros_modulo(Residues& values, std::size_t prime);

}  // namespace esym
