// The product prod (x + a_i) by NTL's BuildFromRoots over zz_p, in the
// fastest mode NTL has for the size. Each mode's transforms stop at
// 2^zz_pInfo->MaxRoot coefficients, and BuildFromRoots takes at most that
// many roots (it wraps its last product around):
// - "FFT prime": UserFFTInit(998244353), transforms mod p itself, up to 2^23,
//   the power of 2 in p - 1.
// - "general": zz_p::init(p), transforms mod NTL's own primes joined by CRT,
//   up to 2^NTL_FFTMaxRoot = 2^25.
// - "general, in pieces": past that, NTL multiplies nothing longer, so the
//   roots go in pieces of 2^25 and the pieces' products are multiplied in
//   blocks of 2^24 coefficients, as a user of NTL would have to.
// The mode goes to standard error, "NTL mode: ...", for bench/compare.
#include <NTL/lzz_pX.h>

#include <algorithm>
#include <cstdio>

#include "esym/arith/mod.hpp"
#include "peer_main.hpp"

namespace {

// The most coefficients a product, and the most roots BuildFromRoots, may
// have in the current mode.
long longest_transform() { return 1L << NTL::zz_pInfo->MaxRoot; }

// a * b from the products of blocks of `block` coefficients of each, added at
// their offsets. Each block product has at most 2 * block - 1 coefficients.
NTL::zz_pX blocked_product(const NTL::zz_pX& a, const NTL::zz_pX& b, long block) {
  const auto slice = [block](const NTL::zz_pX& x, long start) {
    NTL::zz_pX piece;
    const long length = std::min(block, x.rep.length() - start);
    piece.rep.SetLength(length);
    for (long i = 0; i < length; ++i) piece.rep[i] = x.rep[start + i];
    piece.normalize();
    return piece;
  };
  NTL::zz_pX product;
  product.rep.SetLength(a.rep.length() + b.rep.length() - 1);  // zeros
  for (long i = 0; i < a.rep.length(); i += block) {
    const NTL::zz_pX left = slice(a, i);
    for (long j = 0; j < b.rep.length(); j += block) {
      NTL::zz_pX part;
      NTL::mul(part, left, slice(b, j));
      for (long m = 0; m < part.rep.length(); ++m) product.rep[i + j + m] += part.rep[m];
    }
  }
  product.normalize();
  return product;
}

// prod over roots[lo, hi) of (x - root): BuildFromRoots on pieces of at most
// longest_transform() roots, halves multiplied by blocked_product().
NTL::zz_pX product_of_roots(const NTL::vec_zz_p& roots, long lo, long hi) {
  if (hi - lo > longest_transform()) {
    const long mid = lo + (hi - lo) / 2;
    return blocked_product(product_of_roots(roots, lo, mid), product_of_roots(roots, mid, hi),
                           longest_transform() / 2);
  }
  NTL::zz_pX product;
  if (lo == 0 && hi == roots.length()) {
    NTL::BuildFromRoots(product, roots);  // all of them, without a copy
    return product;
  }
  NTL::vec_zz_p piece;
  piece.SetLength(hi - lo);
  for (long i = lo; i < hi; ++i) piece[i - lo] = roots[i];
  NTL::BuildFromRoots(product, piece);
  return product;
}

}  // namespace

std::vector<std::uint32_t> expand_with_peer(std::span<const std::uint32_t> values) {
  const long n = static_cast<long>(values.size());
  NTL::zz_p::UserFFTInit(esym::MOD);
  const char* mode = "FFT prime";
  if (n > longest_transform()) {
    NTL::zz_p::init(esym::MOD);
    mode = n > longest_transform() ? "general, in pieces" : "general";
  }
  std::fprintf(stderr, "NTL mode: %s\n", mode);
  NTL::vec_zz_p roots;
  roots.SetLength(n);
  for (long i = 0; i < n; ++i) roots[i] = -NTL::to_zz_p(static_cast<long>(values[i]));
  const NTL::zz_pX product = product_of_roots(roots, 0, n);
  std::vector<std::uint32_t> reversed(values.size());
  for (long j = 0; j < n; ++j)
    reversed[j] = static_cast<std::uint32_t>(NTL::rep(NTL::coeff(product, j)));
  return reversed;
}

int main(int argc, char** argv) { return run_peer(argc, argv, nullptr); }
