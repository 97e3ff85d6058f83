/*
 * Computes a weighted sum of the coefficients of a product over n residues, or the low elementary
 * symmetric values of those residues. Both entry points let expand() overwrite the caller's values
 * with coefficients and then read the result from the same storage. The sum's weights are running
 * products, so it is cut into blocks that each start from their own first factor, run in parallel,
 * and are joined in order at the end.
 */
#include "esym/modulus/answer.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "esym/modulus/product.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym::modulus {

namespace {

// The weighted sum goes to the threads in blocks of this many terms.
constexpr std::size_t kSumBlock = std::size_t{1} << 16;

}  // namespace

// Reducing n first leaves the gcd unchanged, since gcd(n mod M, M) = gcd(n, M). For M = 4, n = 8
// returns 0, n = 7 returns 3 and n = 6 throws with divisor 2.
std::uint64_t inverse_of_count(std::size_t n, const ModArith& m) {
  const std::uint64_t residue = m.residue(std::uint64_t{n});
  if (residue == 0) return 0;
  const std::uint64_t divisor = std::gcd(residue, m.modulus());
  if (divisor != 1)
    throw std::domain_error("n = " + std::to_string(n) + " is not invertible modulo " +
                            std::to_string(m.modulus()) +
                            ": gcd(n, M) = " + std::to_string(divisor));
  return m.inverse(residue);
}

// The count includes index 0 and, when n is the smaller bound, index n, the leading coefficient.
// For k = -1 and M = 7 the residue is 6, so n = 10 gives 7 and n = 4 gives 5.
std::size_t coefficients_used(std::size_t n, std::int64_t k, const ModArith& m) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, m.residue(k))) + 1;
}

template <class T>
std::uint64_t weighted_sum_of_reversed(std::span<const T> low, std::size_t n, std::uint64_t leading,
                                       std::int64_t k, std::uint64_t inv_n, const ModArith& m) {
  const std::uint64_t k_residue = m.residue(k);
  // Zero when k is a multiple of M: there are then no blocks and the result is 0.
  const std::size_t last = coefficients_used(n, k, m) - 1;
  // Block b, terms j in [first, end), finds the product P_b of its factors
  // f_j = (j - 1 - k) / n and its sum S_b with the weights counted from 1 at
  // its start; then the sum is S_0 + P_0 S_1 + P_0 P_1 S_2 + ...
  const std::size_t blocks = (last + kSumBlock - 1) / kSumBlock;
  std::vector<std::uint64_t> products(blocks), sums(blocks);
  parallel::for_each(blocks, [&](std::size_t b, std::size_t) {
    // Terms count from 1, so low[0] is never read. With last = 70000, block 0 takes terms 1 to
    // 65536 and block 1 takes 65537 to 70000.
    const std::size_t first = 1 + b * kSumBlock, end = std::min(last, (b + 1) * kSumBlock) + 1;
    std::uint64_t weight = 1, sum = 0;
    std::uint64_t factor = m.mul(m.sub(m.residue(std::uint64_t{first - 1}), k_residue), inv_n);
    for (std::size_t j = first; j < end; ++j) {
      weight = m.mul(weight, factor);
      sum = m.add(sum, m.mul(weight, j < n ? std::uint64_t{low[j]} : leading));
      factor = m.add(factor, inv_n);  // f_{j+1} = f_j + 1/n
    }
    // Each block writes only its own two slots, so the threads need no lock.
    products[b] = weight;
    sums[b] = sum;
  });
  std::uint64_t sum = 0, before = 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    sum = m.add(sum, m.mul(before, sums[b]));
    before = m.mul(before, products[b]);
  }
  return m.sub(0, sum);
}

template <class T>
std::uint64_t answer(Coefficients<T>& values, std::int64_t k, const ModArith& m) {
  const std::size_t n = values.size();
  // Must come before expand(), so that an n without an inverse throws while the values are still
  // intact.
  const std::uint64_t inv_n = inverse_of_count(n, m);
  expand(values, m, Form::kMonic, coefficients_used(n, k, m));
  return weighted_sum_of_reversed(std::span<const T>(values), n, 1, k, inv_n, m);
}

template <class T>
std::vector<std::uint64_t> elementary(Coefficients<T>& values, std::size_t max_degree,
                                      const ModArith& m) {
  const std::size_t degree = std::min(max_degree, values.size());
  expand(values, m, Form::kComonic, degree);
  std::vector<std::uint64_t> e(degree + 1);
  // The comonic form leaves its constant term 1 out of the values: values[0] is e_1, hence the
  // shift by one in the copy.
  e[0] = m.residue(std::uint64_t{1});
  std::copy_n(values.begin(), degree, e.begin() + 1);
  return e;
}

#define ESYM_FOR_EACH_WORD(T)                                                                    \
  template std::uint64_t weighted_sum_of_reversed<T>(std::span<const T>, std::size_t,            \
                                                     std::uint64_t, std::int64_t, std::uint64_t, \
                                                     const ModArith&);                           \
  template std::uint64_t answer<T>(Coefficients<T>&, std::int64_t, const ModArith&);             \
  template std::vector<std::uint64_t> elementary<T>(Coefficients<T>&, std::size_t, const ModArith&);
ESYM_FOR_EACH_WORD(std::uint32_t)
ESYM_FOR_EACH_WORD(std::uint64_t)
#undef ESYM_FOR_EACH_WORD

}  // namespace esym::modulus
