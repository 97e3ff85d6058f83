// Shoup's products and one-subtraction reductions in the lanes of S, the
// set's vector type (isa/simd/), for every kernel of this folder, which
// includes it inside the region of a file of modulus/targets/.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of modulus/targets/, inside its target region"
#endif

namespace esym::modulus::ESYM_TARGET::lanes {

using V = S::V;

// a * w mod q in [0, 2q) in each lane, for any a < 2^32 and w < q: a w less q
// times the high half of a floor(w 2^32 / q), both modulo 2^32. shoup_by for
// a quotient the same in every lane (a broadcast), shoup for each lane's own.
inline V shoup_by(V a, V w, V quotient, V q) {
  return S::sub(S::mullo(a, w), S::mullo(S::mulhi_by(a, quotient), q));
}
inline V shoup(V a, V w, V quotient, V q) {
  return S::sub(S::mullo(a, w), S::mullo(S::mulhi(a, quotient), q));
}

// x mod q for x in [0, 2q), q < 2^31: x - q wraps past x when x < q.
inline V reduce_once(V x, V q) { return S::min(x, S::sub(x, q)); }

}  // namespace esym::modulus::ESYM_TARGET::lanes
