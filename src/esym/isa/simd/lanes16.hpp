// Sixteen 32-bit lanes in plain C++, lane for lane what the AVX-512 wrapper
// (avx512.hpp) does: the 16-lane logic of the kernels (twiddles indexed by
// width, the lane permutes, the leaves and the sums a lane each) can then be
// tested on any processor, and the AVX-512 wrapper checked against it where
// it runs. For tests only: slower than the portable kernels.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "included inside a target region, after esym/arith/montgomery.hpp"
#endif

namespace esym::simd::ESYM_TARGET {

// Products are modulo F::P, F a montgomery::Field.
template <class F>
struct Lanes16 {
  using u32 = std::uint32_t;
  static constexpr std::size_t kWidth = 16;
  struct V {
    u32 lane[kWidth];
  };

  template <class Lane>
  static V each(const Lane& lane) {
    V r;
    for (std::size_t i = 0; i < kWidth; ++i) r.lane[i] = lane(i);
    return r;
  }

  static V load(const u32* p) {
    return each([p](std::size_t i) { return p[i]; });
  }
  static void store(u32* p, V v) {
    for (std::size_t i = 0; i < kWidth; ++i) p[i] = v.lane[i];
  }
  static V set1(u32 x) {
    return each([x](std::size_t) { return x; });
  }
  static V add(V a, V b) {
    return each([&](std::size_t i) { return a.lane[i] + b.lane[i]; });
  }
  static V sub(V a, V b) {
    return each([&](std::size_t i) { return a.lane[i] - b.lane[i]; });
  }
  static V min(V a, V b) {
    return each([&](std::size_t i) { return a.lane[i] < b.lane[i] ? a.lane[i] : b.lane[i]; });
  }
  static V mont(V a, V b) {
    return each([&](std::size_t i) { return F::mul(a.lane[i], b.lane[i]); });
  }
  // As Avx512::mont_signed: lane 2i + 1 takes w and the companion of lane 2i.
  static V mont_signed(V a, V w, V companion) {
    return each([&](std::size_t i) {
      return F::mul_signed(a.lane[i], w.lane[i & ~std::size_t{1}],
                           companion.lane[i & ~std::size_t{1}]);
    });
  }
  static V lanes() {
    return each([](std::size_t i) { return static_cast<u32>(i); });
  }
  // Lane i gets lane index[i] mod 16 of v.
  static V permute(V v, V index) {
    return each([&](std::size_t i) { return v.lane[index.lane[i] % kWidth]; });
  }
  // Shifts by 32 bits or more give 0, as the instruction's do.
  static V shift_right(V v, int bits) {
    return each([&](std::size_t i) { return bits >= 32 ? 0 : v.lane[i] >> bits; });
  }
  // Lane i gets lane index[i] mod 32 of the 32 lanes of a then b.
  static V permute2(V a, V b, V index) {
    return each([&](std::size_t i) {
      const u32 j = index.lane[i] % (2 * kWidth);
      return j < kWidth ? a.lane[j] : b.lane[j - kWidth];
    });
  }
};

}  // namespace esym::simd::ESYM_TARGET
