/*
 * Wraps the transforms for callers holding int coefficients: entries are reduced to residues in a
 * scratch vector, worked on there, and written back as ints. DFT() adds the permutation that gives
 * natural order on both sides, while mult() hands the whole product to long_product().
 */
#include "esym/ntt/fft.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>

#include "esym/arith/mod.hpp"
#include "esym/arith/montgomery.hpp"
#include "esym/ntt/long_product.hpp"
#include "esym/ntt/ntt.hpp"

namespace esym::FFT {

namespace {

using ntt::u32;

std::vector<u32> residues_padded(std::span<const int> coefficients, std::size_t length) {
  std::vector<u32> out(length, 0);
  std::transform(coefficients.begin(), coefficients.end(), out.begin(),
                 [](int c) { return static_cast<u32>(to_residue(c)); });
  return out;
}

// j tracks the bit reversal of i by adding one from the top bit down: for n = 8, i going from 3 to
// 4 takes j from 6 to 1. The test i < j swaps each pair once.
void bit_reverse_permute(std::vector<u32>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
}

}  // namespace

void DFT(std::span<int> A, int type) {
  const std::size_t n = A.size();
  if (!std::has_single_bit(n) || n > kMaxLength)
    throw std::invalid_argument("DFT length must be a power of two up to 2^23");
  std::vector<u32> a = residues_padded(A, n);
  const ntt::RootTable& roots = ntt::roots_for(n);
  if (type == -1) {
    // The inverse takes bit-reversed input, so the permutation comes before it, where the forward
    // transform needs it after.
    bit_reverse_permute(a);
    ntt::inverse(a.data(), n, 0, roots);
    std::transform(a.begin(), a.end(), A.begin(),
                   [](u32 x) { return static_cast<int>(montgomery::Mod::canonical_from_2p(x)); });
  } else {
    ntt::forward(a.data(), n, 0, roots);
    bit_reverse_permute(a);
    std::transform(a.begin(), a.end(), A.begin(),
                   [](u32 x) { return static_cast<int>(montgomery::Mod::canonical_from_4p(x)); });
  }
}

void mult(std::vector<int>& A, const std::vector<int>& B) {
  if (A.empty() || B.empty()) {
    A.clear();
    return;
  }
  // The operands' residues go before the product is copied out.
  const std::vector<u32> product = [&] {
    const std::vector<u32> a = residues_padded(A, A.size()), b = residues_padded(B, B.size());
    return long_product(a, b);
  }();
  // Only now may A change, as B can be the same object.
  A.resize(product.size());
  std::copy(product.begin(), product.end(), A.begin());
}

}  // namespace esym::FFT
