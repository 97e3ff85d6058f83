// From the elementary symmetric values to the answer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace esym {

// The answer for n = reversed.size() values and parameter k, given
// reversed[j] = e_{n-j} for j < n and e_0 = leading (1 for a product of
// factors 1 + a_i t), all residues:
//   e_n - sum_{j=0..n} c_j e_{n-j} = -sum_{j=1..n} c_j e_{n-j},
//   c_j = (-1)^j k (k-1) ... (k-j+1) / n^j  (mod MOD),
// with k taken as its floor residue. Requires 1 <= n < MOD.
int weighted_sum_of_reversed(std::span<const std::uint32_t> reversed, std::uint32_t leading,
                             std::int64_t k);

// The whole computation on residues a_i, which it overwrites. Requires
// 1 <= values.size() <= 2^23 - 1.
int answer_in_place(std::vector<std::uint32_t>& values, std::int64_t k);

}  // namespace esym
