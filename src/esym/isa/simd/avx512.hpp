// Sixteen 32-bit lanes of AVX-512F, for code in the AVX-512 target region.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "included inside a target region, after <immintrin.h> and esym/arith/montgomery.hpp"
#endif

namespace esym::simd::ESYM_TARGET {

// Products are modulo F::P, F a montgomery::Field.
template <class F>
struct Avx512 {
  using u32 = std::uint32_t;
  using V = __m512i;
  static constexpr std::size_t kWidth = 16;

  static V load(const u32* p) { return _mm512_loadu_si512(p); }
  static void store(u32* p, V v) { _mm512_storeu_si512(p, v); }
  static V set1(u32 x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static V add(V a, V b) { return _mm512_add_epi32(a, b); }
  static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
  static V min(V a, V b) { return _mm512_min_epu32(a, b); }
  static V bit_and(V a, V b) { return _mm512_and_si512(a, b); }
  // As Avx2::mullo, Avx2::mulhi_by and Avx2::mulhi, sixteen lanes at a time.
  static V mullo(V a, V b) { return _mm512_mullo_epi32(a, b); }
  static V mulhi_by(V a, V b) {
    return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(_mm512_mul_epu32(a, b), 32),
                                   _mm512_mul_epu32(_mm512_srli_epi64(a, 32), b));
  }
  static V mulhi(V a, V b) {
    return _mm512_mask_blend_epi32(
        0xAAAA, _mm512_srli_epi64(_mm512_mul_epu32(a, b), 32),
        _mm512_mul_epu32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32)));
  }

  // As Avx2's 64-bit operations, eight words at a time.
  static V set1_64(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
  static V mul_even(V a, V b) { return _mm512_mul_epu32(a, b); }
  static V add64(V a, V b) { return _mm512_add_epi64(a, b); }
  static V sub64(V a, V b) { return _mm512_sub_epi64(a, b); }
  template <int kBits>
  static V shift_left64(V v) {
    return _mm512_slli_epi64(v, kBits);
  }
  template <int kBits>
  static V shift_right64(V v) {
    return _mm512_srli_epi64(v, kBits);
  }
  static V even_words(V v) { return _mm512_maskz_mov_epi32(0x5555, v); }
  // x - q wraps past x when x < q.
  static V reduce_once64(V x, V q) { return _mm512_min_epu64(x, _mm512_sub_epi64(x, q)); }
  static void store_interleaved64(std::uint64_t* p, V even, V odd) {
    _mm512_storeu_si512(
        p, _mm512_permutex2var_epi64(even, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), odd));
    _mm512_storeu_si512(
        p + 8, _mm512_permutex2var_epi64(even, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), odd));
  }
  static void store_interleaved32(u32* p, V even, V odd) {
    store(p, _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32)));
  }

  // As Avx2::mont, sixteen lanes at a time.
  static V mont(V a, V b) {
    const V p = set1(F::P), neg_inv = set1(F::kNegInverse);
    const V even = _mm512_mul_epu32(a, b);
    const V odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32));
    const V even_sum = _mm512_add_epi64(even, _mm512_mul_epu32(_mm512_mul_epu32(even, neg_inv), p));
    const V odd_sum = _mm512_add_epi64(odd, _mm512_mul_epu32(_mm512_mul_epu32(odd, neg_inv), p));
    return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even_sum, 32), odd_sum);
  }

  // As F::mul_signed, for w and its companion equal in lanes 2i and
  // 2i + 1 (as a broadcast is): the odd lanes of a are multiplied by the even
  // lanes of w. The two high words are picked out of the even and odd
  // products by one masked shuffle.
  static V mont_signed(V a, V w, V companion) {
    const V p = set1(F::P);
    const V a_odd = odd_to_even(a);
    const V even = _mm512_sub_epi32(_mm512_mul_epu32(a, w),
                                    _mm512_mul_epu32(_mm512_mul_epu32(a, companion), p));
    const V odd = _mm512_sub_epi32(_mm512_mul_epu32(a_odd, w),
                                   _mm512_mul_epu32(_mm512_mul_epu32(a_odd, companion), p));
    return _mm512_castps_si512(
        _mm512_mask_movehdup_ps(_mm512_castsi512_ps(odd), 0x5555, _mm512_castsi512_ps(even)));
  }
  // Lane 2i + 1 copied to lane 2i (a shuffle, not a shift: shifts share the
  // multiplier's port).
  static V odd_to_even(V v) {
    return _mm512_castps_si512(_mm512_movehdup_ps(_mm512_castsi512_ps(v)));
  }
  // The even lanes of a, then those of b.
  static V even_lanes(V a, V b) {
    const V order = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_epi32(a, order, b);
  }

  static V lanes() {
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
  static V permute(V v, V index) { return _mm512_permutexvar_epi32(index, v); }
  static V shift_right(V v, int bits) { return _mm512_srl_epi32(v, _mm_cvtsi32_si128(bits)); }
  // Lane i gets lane index[i] of the 32 lanes of a then b.
  static V permute2(V a, V b, V index) { return _mm512_permutex2var_epi32(a, index, b); }
};

}  // namespace esym::simd::ESYM_TARGET
