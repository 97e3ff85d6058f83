// The product prod (x + a_i) by FLINT's product-of-roots routine.
#include <flint/nmod_poly.h>
#include <flint/nmod_vec.h>

#include "esym/arith/mod.hpp"
#include "peer_main.hpp"

std::vector<std::uint32_t> expand_with_peer(std::span<const std::uint32_t> values) {
  const slong n = static_cast<slong>(values.size());
  nmod_t mod;
  nmod_init(&mod, esym::MOD);
  mp_ptr roots = _nmod_vec_init(n);
  for (slong i = 0; i < n; ++i)
    roots[i] = values[i] == 0 ? 0 : esym::MOD - values[i];  // x - (-a_i)
  nmod_poly_t product;
  nmod_poly_init(product, esym::MOD);
  nmod_poly_product_roots_nmod_vec(product, roots, n);
  std::vector<std::uint32_t> reversed(values.size());
  for (slong j = 0; j < n; ++j)
    reversed[j] = static_cast<std::uint32_t>(nmod_poly_get_coeff_ui(product, j));
  nmod_poly_clear(product);
  _nmod_vec_clear(roots);
  return reversed;
}
