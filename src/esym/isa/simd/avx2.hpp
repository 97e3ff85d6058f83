// Eight 32-bit lanes of AVX2, for code in the AVX2 target region. Each set
// of kernels built on it (avx2, avx2_shoup) compiles it again in its own
// namespace.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "included inside a target region, after <immintrin.h> and esym/arith/montgomery.hpp"
#endif

namespace esym::simd::ESYM_TARGET {

// Products are modulo F::P, F a montgomery::Field.
template <class F>
struct Avx2 {
  using u32 = std::uint32_t;
  using V = __m256i;
  using Mask = __m256i;
  static constexpr std::size_t kWidth = 8;

  static V load(const u32* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(u32* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V set1(u32 x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V add(V a, V b) { return _mm256_add_epi32(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  static V min(V a, V b) { return _mm256_min_epu32(a, b); }
  static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  // The low and the high 32 bits of each lane's product; mulhi_by for b the
  // same in lanes 2i and 2i + 1 (as a broadcast is).
  static V mullo(V a, V b) { return _mm256_mullo_epi32(a, b); }
  static V mulhi_by(V a, V b) {
    return _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epu32(a, b), 32),
                              _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), 0b10101010);
  }
  // The high 32 bits for any b.
  static V mulhi(V a, V b) {
    return _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epu32(a, b), 32),
                              _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)),
                              0b10101010);
  }

  // In 64-bit lanes, word i of a vector being 32-bit lanes 2i and 2i + 1:
  // mul_even the products of lanes 2i of a and b, the rest without carries
  // across words. even_words keeps lanes 2i; reduce_once64 is x mod q for
  // x < 2q; store_interleaved64 writes the words of even and odd alternately,
  // store_interleaved32 their low halves.
  static V set1_64(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static V mul_even(V a, V b) { return _mm256_mul_epu32(a, b); }
  static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
  static V sub64(V a, V b) { return _mm256_sub_epi64(a, b); }
  template <int kBits>
  static V shift_left64(V v) {
    return _mm256_slli_epi64(v, kBits);
  }
  template <int kBits>
  static V shift_right64(V v) {
    return _mm256_srli_epi64(v, kBits);
  }
  static V even_words(V v) { return _mm256_blend_epi32(v, _mm256_setzero_si256(), 0b10101010); }
  static V reduce_once64(V x, V q) {
    // Unsigned x < q by the signed comparison of both with the top bit flipped.
    const V top = set1_64(std::uint64_t{1} << 63);
    const V below = _mm256_cmpgt_epi64(_mm256_xor_si256(q, top), _mm256_xor_si256(x, top));
    return _mm256_blendv_epi8(_mm256_sub_epi64(x, q), x, below);
  }
  static void store_interleaved64(std::uint64_t* p, V even, V odd) {
    const V low = _mm256_unpacklo_epi64(even, odd), high = _mm256_unpackhi_epi64(even, odd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4),
                        _mm256_permute2x128_si256(low, high, 0x31));
  }
  static void store_interleaved32(u32* p, V even, V odd) {
    store(p, _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0b10101010));
  }

  // Montgomery product lane by lane: even and odd lanes are multiplied as
  // 64-bit halves and the high words recombined. Same contract as
  // F::mul.
  static V mont(V a, V b) {
    const V p = set1(F::P), neg_inv = set1(F::kNegInverse);
    const V even = _mm256_mul_epu32(a, b);
    const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    const V even_sum = _mm256_add_epi64(even, _mm256_mul_epu32(_mm256_mul_epu32(even, neg_inv), p));
    const V odd_sum = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_mul_epu32(odd, neg_inv), p));
    return _mm256_blend_epi32(_mm256_srli_epi64(even_sum, 32), odd_sum, 0b10101010);
  }

  // As Avx512::mont_signed, eight lanes at a time.
  static V mont_signed(V a, V w, V companion) {
    const V p = set1(F::P);
    const V a_odd = high_words(a);
    const V even = _mm256_sub_epi32(_mm256_mul_epu32(a, w),
                                    _mm256_mul_epu32(_mm256_mul_epu32(a, companion), p));
    const V odd = _mm256_sub_epi32(_mm256_mul_epu32(a_odd, w),
                                   _mm256_mul_epu32(_mm256_mul_epu32(a_odd, companion), p));
    return _mm256_blend_epi32(high_words(even), odd, 0b10101010);
  }

  // As F::mul_shoup, eight lanes at a time, for w and its quotient
  // the same in every lane (a block's twiddle, broadcast): the odd lanes of a
  // are multiplied by the even lanes of the quotient, and the high words of
  // the even and odd widening products give the lanes' quotients q.
  static V mul_shoup(V a, V w, V quotient) {
    const V a_odd = high_words(a);
    const V q = _mm256_blend_epi32(high_words(_mm256_mul_epu32(a, quotient)),
                                   _mm256_mul_epu32(a_odd, quotient), 0b10101010);
    return _mm256_sub_epi32(_mm256_mullo_epi32(a, w), _mm256_mullo_epi32(q, set1(F::P)));
  }
  // Lane 2i + 1 copied into lanes 2i and 2i + 1.
  static V high_words(V v) { return as_int(_mm256_movehdup_ps(as_float(v))); }
  // As Avx512::odd_to_even.
  static V odd_to_even(V v) { return high_words(v); }
  // As Avx512::even_lanes.
  // One shuffle picks them half by half (a's, b's, a's, b's), one
  // permutation of 64-bit words puts a's first.
  static V even_lanes(V a, V b) {
    const V halves = as_int(_mm256_shuffle_ps(as_float(a), as_float(b), 0b10001000));
    return _mm256_permute4x64_epi64(halves, 0b11011000);
  }

  static V lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static V permute(V v, V index) { return _mm256_permutevar8x32_epi32(v, index); }
  static V shift_right(V v, int bits) { return _mm256_srl_epi32(v, _mm_cvtsi32_si128(bits)); }
  // Lanes where v has any of `bits` set.
  static Mask has_bits(V v, u32 bits) {
    const V none = _mm256_cmpeq_epi32(_mm256_and_si256(v, set1(bits)), _mm256_setzero_si256());
    return _mm256_xor_si256(none, _mm256_set1_epi32(-1));
  }
  static V select(Mask m, V if_true, V if_false) {
    return _mm256_blendv_epi8(if_false, if_true, m);
  }
  // Lane i gets lane index[i] of the 16 lanes of a then b.
  static V permute2(V a, V b, V index) {
    return select(has_bits(index, 8), _mm256_permutevar8x32_epi32(b, index),
                  _mm256_permutevar8x32_epi32(a, index));
  }
  // The in-vector stages' steps between arrangements (see ntt/kernels/in_vector_stages.hpp),
  // each by two or four fixed shuffles instead of two-vector permutations.
  // Stage 4 pairs the 128-bit halves of x and y, stage 2 their 64-bit
  // pairs, stage 1 their even and odd lanes; 0 is natural order.
  template <u32 kFrom, u32 kTo>
  static void rearrange(V& x, V& y) {
    V first, second;
    if constexpr ((kFrom == 0 && kTo == 4) || (kFrom == 4 && kTo == 0)) {
      first = _mm256_permute2x128_si256(x, y, 0x20);
      second = _mm256_permute2x128_si256(x, y, 0x31);
    } else if constexpr ((kFrom == 4 && kTo == 2) || (kFrom == 2 && kTo == 4)) {
      first = _mm256_unpacklo_epi64(x, y);
      second = _mm256_unpackhi_epi64(x, y);
    } else if constexpr ((kFrom == 2 && kTo == 1) || (kFrom == 1 && kTo == 2)) {
      first = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0b10101010);
      second = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0b10101010);
    } else if constexpr (kFrom == 1 && kTo == 0) {
      const V low = _mm256_unpacklo_epi32(x, y), high = _mm256_unpackhi_epi32(x, y);
      first = _mm256_permute2x128_si256(low, high, 0x20);
      second = _mm256_permute2x128_si256(low, high, 0x31);
    } else {
      static_assert(kFrom == 0 && kTo == 1);
      const V low = _mm256_permute2x128_si256(x, y, 0x20);
      const V high = _mm256_permute2x128_si256(x, y, 0x31);
      first = as_int(_mm256_shuffle_ps(as_float(low), as_float(high), 0b10001000));
      second = as_int(_mm256_shuffle_ps(as_float(low), as_float(high), 0b11011101));
    }
    x = first;
    y = second;
  }
  static __m256 as_float(V v) { return _mm256_castsi256_ps(v); }
  static V as_int(__m256 v) { return _mm256_castps_si256(v); }
};

}  // namespace esym::simd::ESYM_TARGET
