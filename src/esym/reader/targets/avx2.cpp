// The reader's fast path with AVX2, BMI and BMI2: 64 bytes classified 32 at
// a time, and blocks of up to eight tokens read in one go.
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

#if ESYM_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "esym/reader/fast_path.hpp"

#define ESYM_TARGET avx2
#include "esym/isa/begin_avx2.hpp"
#include "esym/reader/kernels/plain_run.hpp"

namespace esym::reader::ESYM_TARGET {

namespace {
// x <= bound as unsigned bytes: min(x, bound) == x.
[[gnu::always_inline]] inline __m256i at_most(__m256i x, __m256i bound) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, bound), x);
}

[[gnu::always_inline]] inline std::uint64_t bits(__m256i m) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))};
}

// swar::classify_64, 32 bytes at a time.
[[gnu::always_inline]] inline swar::Classes classify_avx2_inline(const char* p) {
  swar::Classes c;
  const __m256i newline = _mm256_set1_epi8('\n'), zero = _mm256_set1_epi8('0'),
                nine = _mm256_set1_epi8(9);
  // The whitespace byte with each low nibble, where there is one: a byte is
  // whitespace iff it looks itself up here (a byte past 127 looks up 0).
  const __m256i spaces =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(' ', -128, -128, -128, -128, -128, -128, -128, -128,
                                                '\t', '\n', '\v', '\f', '\r', -128, -128));
  std::uint64_t expected = 0;
  for (int i = 0; i < 2; ++i) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::ptrdiff_t{32} * i));
    const __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, v), v);
    const __m256i digit = at_most(_mm256_sub_epi8(v, zero), nine);
    c.spaces |= bits(space) << (32 * i);
    c.newlines |= bits(_mm256_cmpeq_epi8(v, newline)) << (32 * i);
    expected |= bits(_mm256_or_si256(space, digit)) << (32 * i);
  }
  c.others = ~expected;
  return c;
}

// Shuffle masks that move a token's first `length` bytes to the end of a
// 16-byte lane and clear the rest: the 16 bytes from kRightAlign + length.
// Past 16 bytes, for lengths that are refused anyway, they are in bounds.
alignas(64) constexpr auto kRightAlign = [] {
  std::array<std::int8_t, 48> mask{};
  for (std::size_t i = 0; i < mask.size(); ++i)
    mask[i] = static_cast<std::int8_t>(i < 16 ? -128 : (i - 16) % 16);
  return mask;
}();

// EightTokens: two tokens to a register, the 16 bytes from each start in a
// lane; their lengths from the first byte in each lane that is no digit
// (whitespace, in these blocks); their digits moved to the ends of the lanes
// and turned to values 2, 4, 8 and 16 digits at a time with multiply-adds;
// eight values stored at once. Past the last token, a start is 64, which
// reads what follows the block: junk, but in bounds.
[[gnu::always_inline]] inline bool eight_tokens_avx2(const char* block, std::uint64_t starts,
                                                     std::uint32_t* out, std::uint64_t fold) {
  std::uint32_t too_long = 0;  // past 15 once a length is past 9
  // The next two tokens, in the low and high lanes: their digits in fours,
  // a 32-bit value each.
  const auto two_tokens = [&] {
    // _tzcnt_u64, unlike std::countr_zero, has no branch for 0.
    const char* const first = block + _tzcnt_u64(starts);
    starts &= starts - 1;
    const char* const second = block + _tzcnt_u64(starts);
    starts &= starts - 1;
    const __m256i digits =
        _mm256_sub_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(second),
                                            reinterpret_cast<const __m128i*>(first)),
                        _mm256_set1_epi8('0'));
    // Whitespace less '0' is negative, digits not: the bytes that are no
    // digits, 16 to a lane; a lane without one gives a length of 16 or more.
    const auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(digits));
    const std::uint32_t first_length = _tzcnt_u32(ends), second_length = _tzcnt_u32(ends >> 16);
    too_long |= (first_length + 6) | (second_length + 6);
    const __m256i mask =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kRightAlign.data() + second_length),
                            reinterpret_cast<const __m128i*>(kRightAlign.data() + first_length));
    return _mm256_madd_epi16(
        _mm256_maddubs_epi16(_mm256_shuffle_epi8(digits, mask), _mm256_set1_epi16(0x010A)),
        _mm256_set1_epi32(0x00010064));
  };
  const __m256i fours_01 = two_tokens();
  const __m256i fours_23 = two_tokens();
  const __m256i fours_45 = two_tokens();
  const __m256i fours_67 = two_tokens();
  // A token's high and low eight digits to each 64-bit half, then its
  // value there: tokens 0, 2, 1 and 3, and 4, 6, 5 and 7 ...
  const __m256i tenk = _mm256_set1_epi32(0x00012710);
  const auto values = [&](__m256i a, __m256i b) {
    const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(a, b), tenk);
    return _mm256_castsi256_ps(_mm256_add_epi64(
        _mm256_mul_epu32(eights, _mm256_set1_epi64x(100'000'000)), _mm256_srli_epi64(eights, 32)));
  };
  const __m256 values_0213 = values(fours_01, fours_23);
  const __m256 values_4657 = values(fours_45, fours_67);
  // ... and all eight in order.
  const __m256i mixed =
      _mm256_castps_si256(_mm256_shuffle_ps(values_0213, values_4657, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i in_order =
      _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  // At most 999999999, less than 2 * MOD; kKeepBits subtracts 0.
  const __m256i residues = _mm256_min_epu32(
      in_order, _mm256_sub_epi32(in_order, _mm256_set1_epi32(static_cast<int>(fold & 0xFFFFFFFF))));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), residues);
  // Checked last, so that the lengths need not be kept until the values.
  return too_long <= 15;
}

}  // namespace

swar::Classes classify(const char* p) { return classify_avx2_inline(p); }

Run plain_run(const char* p, const char* end, std::uint32_t* out, std::size_t max,
              std::uint64_t fold) {
  return plain_run<classify_avx2_inline, eight_tokens_avx2>(p, end, out, max, fold);
}

std::size_t token_count(const char* p, const char* end) {
  return token_count<classify_avx2_inline>(p, end);
}

}  // namespace esym::reader::ESYM_TARGET

namespace esym::reader {
constinit const PlainRunKernels kAvx2PlainRun = {&ESYM_TARGET::plain_run, &ESYM_TARGET::token_count,
                                                 &ESYM_TARGET::classify};
}  // namespace esym::reader

#include "esym/isa/end.hpp"

#endif  // ESYM_X86_KERNELS
