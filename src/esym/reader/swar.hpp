// Byte tricks for the reader's fast path: eight bytes at a time in one 64-bit
// word (SWAR), and 64 bytes at a time with SSE2 where there is SSE2. Always
// inlined: the reader is built for several instruction sets, and no build of
// these may stand in for another's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace esym::swar {

static_assert(std::endian::native == std::endian::little,
              "the digit tricks read bytes little-endian");

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // '0' in every byte

// The whitespace that scanf's %d skips.
[[gnu::always_inline]] constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

[[gnu::always_inline]] inline std::uint64_t load_8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;  // little-endian: p[0] in the lowest byte
}

// The top bit of each byte of x that lies in [low, high], low <= high < 128.
// Exact in every byte: the sums stay within their byte.
[[gnu::always_inline]] constexpr std::uint64_t bytes_within(std::uint64_t x, unsigned low,
                                                            unsigned high) {
  const std::uint64_t seven = x & kLowBits;
  const std::uint64_t at_least_low = seven + kEveryByte * (0x80 - low);
  const std::uint64_t above_high = seven + kEveryByte * (0x7F - high);
  return at_least_low & ~above_high & ~x & kTopBits;
}

// The top bit of each byte of x that is a decimal digit, exactly.
[[gnu::always_inline]] constexpr std::uint64_t digit_bytes(std::uint64_t x) {
  return bytes_within(x, '0', '9');
}

// The top bit of each byte of x that is whitespace (is_space), exactly.
[[gnu::always_inline]] constexpr std::uint64_t space_bytes(std::uint64_t x) {
  return bytes_within(x, '\t', '\r') | bytes_within(x, ' ', ' ');
}

// The top bit of each byte of x that is not a decimal digit. Exact up to the
// first such byte, which is all its callers look at: borrows and carries
// between bytes only travel upward, past it. Cheaper than ~digit_bytes().
[[gnu::always_inline]] constexpr std::uint64_t non_digits(std::uint64_t x) {
  // A byte b is a digit iff b - '0' is in [0, 10): b - '0' has its top bit
  // clear (no borrow, b < 128 + '0'), so does b - '0' + 118 (b - '0' < 10),
  // and so does b itself (ASCII).
  const std::uint64_t shifted = x - kZeros;
  return (shifted | (shifted + 0x7676767676767676ULL) | x) & kTopBits;
}

// The value of the 8 decimal digits in `chunk`, the first digit in the lowest
// byte, by multiplying neighbouring digits, pairs and quads together.
[[gnu::always_inline]] constexpr std::uint64_t eight_digits(std::uint64_t chunk) {
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
  return (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
}
static_assert(eight_digits(0x0807060504030201ULL) == 12345678);

// The value of the `length` (1 to 10) decimal digits at p, whose first 16
// bytes are readable; the bytes after the digits may be anything. The first
// eight digits at most are shifted to the top of their word, so the bytes
// after them fall out and zeros come in before them; a ninth and tenth are
// added on.
[[gnu::always_inline]] inline std::uint64_t up_to_ten_digits(const char* p, std::size_t length) {
  constexpr std::uint64_t kScale[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 100};
  const std::uint64_t first = load_8(p) - kZeros, rest = load_8(p + 8) - kZeros;
  const std::uint64_t ninth = rest & 0xFF, tenth = rest >> 8 & 0xFF;
  const std::uint64_t tail = length == 10 ? ninth * 10 + tenth : length == 9 ? ninth : 0;
  const unsigned shift = length >= 8 ? 0 : static_cast<unsigned>(64 - 8 * length);
  return eight_digits(first << shift) * kScale[length] + tail;
}

// The number of set bits of x. std::popcount needs an instruction that
// baseline x86-64 lacks, and its library fallback is a call.
[[gnu::always_inline]] constexpr int count_bits(std::uint64_t x) {
  x -= x >> 1 & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>(x * kEveryByte >> 56);
}

// Which of 64 bytes are whitespace, newlines, and neither whitespace nor
// digits: bit i for byte i.
struct Classes {
  std::uint64_t spaces = 0;
  std::uint64_t newlines = 0;
  std::uint64_t others = 0;
};

// Gathers the top bits of the eight bytes of x into one byte, byte j to bit
// j: the multiplier's byte 7 - j moves byte j's bit to bit 56 + j, and no two
// partial products share a bit.
[[gnu::always_inline]] constexpr std::uint64_t top_bits(std::uint64_t x) {
  return (x >> 7) * 0x0102040810204080ULL >> 56;
}

// The classes of the 64 readable bytes at p, 8 at a time in SWAR.
[[gnu::always_inline]] inline Classes classify_64_portable(const char* p) {
  Classes c;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t x = load_8(p + std::ptrdiff_t{8} * i);
    const std::uint64_t space = space_bytes(x);
    c.spaces |= top_bits(space) << (8 * i);
    c.newlines |= top_bits(bytes_within(x, '\n', '\n')) << (8 * i);
    c.others |= top_bits(~(space | digit_bytes(x)) & kTopBits) << (8 * i);
  }
  return c;
}

// The same, 16 bytes at a time where there is SSE2 (every x86-64).
[[gnu::always_inline]] inline Classes classify_64(const char* p) {
#if defined(__SSE2__)
  Classes c;
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                newline = _mm_set1_epi8('\n'), zero = _mm_set1_epi8('0'),
                controls = _mm_set1_epi8('\r' - '\t'), nine = _mm_set1_epi8(9);
  // x <= bound as unsigned bytes: min(x, bound) == x.
  const auto at_most = [](__m128i x, __m128i bound) {
    return _mm_cmpeq_epi8(_mm_min_epu8(x, bound), x);
  };
  const auto bits = [](__m128i m) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))};
  };
  std::uint64_t expected = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(v, blank), at_most(_mm_sub_epi8(v, tab), controls));
    const __m128i digit = at_most(_mm_sub_epi8(v, zero), nine);
    c.spaces |= bits(space) << (16 * i);
    c.newlines |= bits(_mm_cmpeq_epi8(v, newline)) << (16 * i);
    expected |= bits(_mm_or_si128(space, digit)) << (16 * i);
  }
  c.others = ~expected;
  return c;
#else
  return classify_64_portable(p);
#endif
}

}  // namespace esym::swar
