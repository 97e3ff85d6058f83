#include "esym/ntt.hpp"

#include <bit>

#include "esym/mod.hpp"
#include "esym/montgomery.hpp"

namespace esym::ntt {

namespace mg = montgomery;

const RootTable& roots_for(std::size_t length) {
  thread_local RootTable table = {{mg::to_montgomery(1)}, {mg::to_montgomery(1)}};
  // Slot 2^j + i is slot i times a primitive 2^(j+2)-th root of unity: bit
  // reversal turns the top bit 2^j into the exponent step 2^(K-1-j) of w_2M.
  std::vector<u32>& fw = table.forward;
  std::vector<u32>& inv = table.inverse;
  while (2 * fw.size() < length) {
    std::size_t half = fw.size();
    int log2_order = std::countr_zero(half) + 2;
    u32 step = mg::to_montgomery(Pow(kPrimitiveRoot, (MOD - 1) >> log2_order));
    u32 step_inv = mg::to_montgomery(Pow(kPrimitiveRoot, -((MOD - 1) >> log2_order)));
    fw.resize(2 * half);
    inv.resize(2 * half);
    for (std::size_t i = 0; i < half; ++i) {
      fw[half + i] = mg::canonical_from_2p(mg::mul(fw[i], step));
      inv[half + i] = mg::canonical_from_2p(mg::mul(inv[i], step_inv));
    }
  }
  return table;
}

void forward(u32* a, std::size_t n, const RootTable& roots) {
  const u32* tw = roots.forward.data();
  for (std::size_t len = n / 2, blocks = 1; len >= 1; len /= 2, blocks *= 2) {
    for (std::size_t b = 0; b < blocks; ++b) {
      u32 w = tw[b];
      u32* x = a + 2 * b * len;
      u32* y = x + len;
      for (std::size_t j = 0; j < len; ++j) {
        u32 u = mg::reduce_below(x[j], mg::P2);  // [0, 2p)
        u32 t = mg::mul(y[j], w);                // y < 4p, w < p: [0, 2p)
        x[j] = u + t;                            // [0, 4p)
        y[j] = u + mg::P2 - t;                   // (0, 4p)
      }
    }
  }
}

void inverse(u32* a, std::size_t n, const RootTable& roots) {
  const u32* tw = roots.inverse.data();
  for (std::size_t len = 1, blocks = n / 2; len < n; len *= 2, blocks /= 2) {
    for (std::size_t b = 0; b < blocks; ++b) {
      u32 w = tw[b];
      u32* x = a + 2 * b * len;
      u32* y = x + len;
      for (std::size_t j = 0; j < len; ++j) {
        u32 u = x[j], v = y[j];                           // [0, 2p)
        x[j] = mg::reduce_below(u + v, mg::P2);           // [0, 2p)
        y[j] = mg::mul(u + mg::P2 - v, w);                // (0, 4p) * w: [0, 2p)
      }
    }
  }
}

void cyclic_convolution(u32* a, u32* b, std::size_t n) {
  const RootTable& roots = roots_for(n);
  forward(a, n, roots);
  forward(b, n, roots);
  // Each Montgomery product leaves a factor 2^-32 and the inverse a factor n;
  // one multiplication by 2^64 / n at the end removes both.
  for (std::size_t i = 0; i < n; ++i)
    a[i] = mg::mul(mg::reduce_below(a[i], mg::P2), mg::reduce_below(b[i], mg::P2));
  inverse(a, n, roots);
  const u32 scale = static_cast<u32>(
      static_cast<std::uint64_t>(mg::kR2) * Pow(static_cast<int>(n), MOD - 2) % MOD);
  for (std::size_t i = 0; i < n; ++i) a[i] = mg::canonical_from_2p(mg::mul(a[i], scale));
}

}  // namespace esym::ntt
