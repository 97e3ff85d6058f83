#include "esym/product_tree.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "esym/mod.hpp"
#include "esym/ntt.hpp"

namespace esym {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A block of the tree holds the low coefficients of a monic product, the
// leading 1 implied, so a block of s factors takes exactly s slots and two
// neighbouring blocks merge into the slots they already occupy.

// Multiplies out the factors (t + a) of one leaf, one at a time.
void expand_leaf(std::span<u32> block) {
  u32 roots[kLeafSize];
  std::copy(block.begin(), block.end(), roots);
  for (std::size_t d = 0; d < block.size(); ++d) {
    // (t^d + c_{d-1} t^{d-1} + ... + c_0) * (t + a)
    const u64 a = roots[d];
    block[d] = static_cast<u32>(((d > 0 ? block[d - 1] : 0) + a) % MOD);
    for (std::size_t j = d; j-- > 1;)
      block[j] = static_cast<u32>((block[j - 1] + a * block[j]) % MOD);
    if (d > 0) block[0] = static_cast<u32>(a * block[0] % MOD);
  }
}

// x[0, sa) and x[sa, sa + sb) are two monic blocks; replaces them by their
// product's low sa + sb coefficients. x must have room for the transform
// length N = bit_ceil(sa + sb); scratch holds N more.
void merge(u32* x, std::size_t sa, std::size_t sb, u32* scratch) {
  const std::size_t total = sa + sb;
  const std::size_t n = std::bit_ceil(total);
  // Write both operands out in full, leading 1 included. sa, sb < n, so both
  // fit; the product has degree `total` and its leading 1 wraps onto t^0
  // exactly when n == total, which the correction below undoes.
  std::copy(x + sa, x + total, scratch);
  scratch[sb] = 1;
  std::fill(scratch + sb + 1, scratch + n, 0);
  x[sa] = 1;
  std::fill(x + sa + 1, x + n, 0);
  ntt::cyclic_convolution(x, scratch, n);
  if (n == total) x[0] = x[0] == 0 ? MOD - 1 : x[0] - 1;
}

}  // namespace

void expand_product(std::vector<u32>& values) {
  const std::size_t n = values.size();
  for (std::size_t start = 0; start < n; start += kLeafSize)
    expand_leaf(std::span(values).subspan(start, std::min(kLeafSize, n - start)));
  if (n <= kLeafSize) return;

  // Every pair of blocks of size s sits at a multiple of 2s and merges with a
  // transform of length 2s, so padding to a power of two gives every merge,
  // the last partial one too, the room it writes.
  values.resize(std::bit_ceil(n), 0);
  std::vector<u32> scratch(values.size());
  for (std::size_t s = kLeafSize; s < n; s *= 2)
    for (std::size_t start = 0; start + s < n; start += 2 * s)
      merge(values.data() + start, s, std::min(s, n - start - s), scratch.data());
  values.resize(n);
}

}  // namespace esym
