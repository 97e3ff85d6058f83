// Compiled with -mavx2 -mbmi -mbmi2; called only when the processor has them.
#include <immintrin.h>

#include "esym/plain_run.hpp"

namespace esym::reader {

namespace {

// swar::classify_64, 32 bytes at a time.
[[gnu::always_inline]] inline swar::Classes classify_avx2_inline(const char* p) {
  swar::Classes c;
  const __m256i blank = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'),
                newline = _mm256_set1_epi8('\n'), zero = _mm256_set1_epi8('0'),
                controls = _mm256_set1_epi8('\r' - '\t'), nine = _mm256_set1_epi8(9);
  // x <= bound as unsigned bytes: min(x, bound) == x.
  const auto at_most = [](__m256i x, __m256i bound) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, bound), x);
  };
  // movemask returns a signed int, so the cast to 32 bits unsigned comes first: with byte 31 set,
  // plain widening would fill the upper 32 bits with ones.
  const auto bits = [](__m256i m) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))};
  };
  std::uint64_t expected = 0;
  for (int i = 0; i < 2; ++i) {
    // Both rounds always run, so all 64 bytes from p must be readable; p needs no alignment.
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::ptrdiff_t{32} * i));
    // Subtraction wraps, so one unsigned compare covers '\t' to '\r': 13 - 9 = 4 passes, while 8 -
    // 9 gives 255 and fails.
    const __m256i space =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), at_most(_mm256_sub_epi8(v, tab), controls));
    const __m256i digit = at_most(_mm256_sub_epi8(v, zero), nine);
    c.spaces |= bits(space) << (32 * i);
    c.newlines |= bits(_mm256_cmpeq_epi8(v, newline)) << (32 * i);
    expected |= bits(_mm256_or_si256(space, digit)) << (32 * i);
  }
  // A digit is thus a byte in neither spaces nor others; a newline is in spaces too.
  c.others = ~expected;
  return c;
}

}  // namespace

swar::Classes classify_64_avx2(const char* p) { return classify_avx2_inline(p); }

Run plain_run_avx2(const char* p, const char* end, std::uint32_t* out, std::size_t max) {
  // The classifier is a template argument, not a run-time pointer, so it can be inlined into the
  // loop.
  return plain_run<classify_avx2_inline>(p, end, out, max);
}

std::size_t token_count_avx2(const char* p, const char* end) {
  return token_count<classify_avx2_inline>(p, end);
}

}  // namespace esym::reader
