// Number-theoretic transform kernels over MOD, on raw uint32_t arrays.
//
// Convention. A length-N forward transform takes coefficients in natural order
// and leaves the values A(w^i), w = 3^((MOD-1)/N), in bit-reversed order: slot
// j holds A(w^bitrev(j)). The inverse takes that order back to natural order.
// Working in bit-reversed order between the two means no permutation pass is
// ever needed for a product: pointwise multiplication does not care about the
// order. The inverse is unscaled (it returns N times the coefficients); the
// caller folds 1/N into a step it does anyway (see cyclic_convolution).
//
// Both transforms are radix-2 and split A mod (x^2L - c^2) into
// A mod (x^L - c) and A mod (x^L + c). In this order the c of block b at every
// stage is the same number, w_{2M}^bitrev(b), so one table of twiddles serves
// every stage and every length up to 2M (RootTable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace esym::ntt {

using u32 = std::uint32_t;

// Twiddles for transforms of every length up to 2 * size(), in Montgomery form:
// forward[b] = w^bitrev(b) for the block-b twiddle above, inverse[b] its inverse.
struct RootTable {
  std::vector<u32> forward;
  std::vector<u32> inverse;
};

// This thread's table, grown so that it serves transforms of `length` (a power
// of two up to 2^23). A later call may reallocate it: fetch it once per product.
const RootTable& roots_for(std::size_t length);

// In place, n a power of two served by `roots`. Input in [0, 4 * MOD), output
// in [0, 4 * MOD), natural order in, bit-reversed order out.
void forward(u32* a, std::size_t n, const RootTable& roots);

// In place, unscaled. Input in [0, 2 * MOD), output in [0, 2 * MOD),
// bit-reversed order in, natural order out.
void inverse(u32* a, std::size_t n, const RootTable& roots);

// a <- a * b, the cyclic convolution of length n (a power of two up to 2^23).
// Inputs are residues; the output is residues; b is overwritten.
void cyclic_convolution(u32* a, u32* b, std::size_t n);

}  // namespace esym::ntt
