// One lane of plain C++: the portable path, and the reference the vector
// paths are tested against.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "included inside a target region, after esym/arith/montgomery.hpp"
#endif

namespace esym::simd::ESYM_TARGET {

// Products are modulo F::P, F a montgomery::Field.
template <class F>
struct Portable {
  using u32 = std::uint32_t;
  using V = u32;
  static constexpr std::size_t kWidth = 1;

  static V load(const u32* p) { return *p; }
  static void store(u32* p, V v) { *p = v; }
  static V set1(u32 x) { return x; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V min(V a, V b) { return a < b ? a : b; }
  static V mont(V a, V b) { return F::mul(a, b); }
  static V mont_signed(V a, V w, V companion) { return F::mul_signed(a, w, companion); }
  // Lane shuffles are never needed with one lane.
  static V lanes() { return 0; }
  static V permute(V v, V) { return v; }
  static V shift_right(V v, int) { return v; }
  static V permute2(V a, V b, V index) { return index != 0 ? b : a; }
};

}  // namespace esym::simd::ESYM_TARGET
