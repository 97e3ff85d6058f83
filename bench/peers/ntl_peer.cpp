// The product prod (x + a_i) by NTL's BuildFromRoots over zz_p, with the FFT
// prime set up by UserFFTInit.
#include <NTL/lzz_pX.h>

#include "esym/mod.hpp"
#include "peer_main.hpp"

std::vector<std::uint32_t> expand_with_peer(const std::vector<std::uint32_t>& values) {
  NTL::zz_p::UserFFTInit(esym::MOD);
  const long n = static_cast<long>(values.size());
  NTL::vec_zz_p roots;
  roots.SetLength(n);
  for (long i = 0; i < n; ++i) roots[i] = -NTL::to_zz_p(static_cast<long>(values[i]));
  NTL::zz_pX product;
  NTL::BuildFromRoots(product, roots);
  std::vector<std::uint32_t> reversed(values.size());
  for (long j = 0; j < n; ++j)
    reversed[j] = static_cast<std::uint32_t>(NTL::rep(NTL::coeff(product, j)));
  return reversed;
}
