// The product prod (x + a_i) by FLINT's product-of-roots routine, modulo
// 998244353 or, given `--modulus M` (2 <= M < 2^62), modulo M: bench/compare
// times it beside `esym --modulus M`. The reading, the reduction of the
// values to floor residues and the weighted sum are esym's (peer_main.hpp).
#include <flint/nmod_poly.h>
#include <flint/nmod_vec.h>

#include "esym/arith/mod.hpp"
#include "peer_main.hpp"

namespace {

// prod (x - roots[i]) modulo M; e_{n-j} of the a_i at index j for roots -a_i.
template <class Out>
std::vector<Out> product_of_roots(mp_ptr roots, slong n, std::uint64_t modulus) {
  nmod_poly_t product;
  nmod_poly_init(product, modulus);
  nmod_poly_product_roots_nmod_vec(product, roots, n);
  std::vector<Out> reversed(static_cast<std::size_t>(n));
  for (slong j = 0; j < n; ++j)
    reversed[static_cast<std::size_t>(j)] = static_cast<Out>(nmod_poly_get_coeff_ui(product, j));
  nmod_poly_clear(product);
  return reversed;
}

std::vector<std::uint64_t> expand_modulo(std::span<const std::uint64_t> residues,
                                         std::uint64_t modulus) {
  const slong n = static_cast<slong>(residues.size());
  mp_ptr roots = _nmod_vec_init(n);
  for (slong i = 0; i < n; ++i) {
    const std::uint64_t a = residues[static_cast<std::size_t>(i)];
    roots[i] = a == 0 ? 0 : modulus - a;  // x - (-a_i)
  }
  std::vector<std::uint64_t> reversed = product_of_roots<std::uint64_t>(roots, n, modulus);
  _nmod_vec_clear(roots);
  return reversed;
}

}  // namespace

std::vector<std::uint32_t> expand_with_peer(std::span<const std::uint32_t> values) {
  const slong n = static_cast<slong>(values.size());
  mp_ptr roots = _nmod_vec_init(n);
  for (slong i = 0; i < n; ++i)
    roots[i] = values[i] == 0 ? 0 : esym::MOD - values[i];  // x - (-a_i)
  std::vector<std::uint32_t> reversed = product_of_roots<std::uint32_t>(roots, n, esym::MOD);
  _nmod_vec_clear(roots);
  return reversed;
}

int main(int argc, char** argv) { return run_peer(argc, argv, expand_modulo); }
