#include "esym/reader/swar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/isa/isa.hpp"
#include "esym/reader/fast_path.hpp"

namespace esym::swar {
namespace {

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// Eight bytes with `byte` at `lane` and `fill` everywhere else.
std::uint64_t word_with(unsigned char byte, int lane, unsigned char fill) {
  std::uint64_t x = kEveryByte * fill;
  x &= ~(std::uint64_t{0xFF} << (8 * lane));
  return x | std::uint64_t{byte} << (8 * lane);
}

bool top_bit(std::uint64_t mask, int lane) { return (mask >> (8 * lane + 7) & 1) != 0; }

// Fillers that would carry or borrow into a neighbour if a byte's sum left it.
constexpr unsigned char kFillers[] = {0x00, 0x7F, 0x80, 0xFF, '0', '9', ' ', '\t', '\r', 0x2F};

TEST(Swar, IsSpaceIsTheCLocaleSpace) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(is_space(static_cast<char>(b)), b < 128 && std::isspace(b) != 0) << b;
}

// Every byte value in every lane, among neighbours of every kind: the masks
// are exact in each byte.
TEST(Swar, ByteClassesAreExactInEveryLane) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    for (int lane = 0; lane < 8; ++lane) {
      for (unsigned char fill : kFillers) {
        const std::uint64_t x = word_with(byte, lane, fill);
        EXPECT_EQ(top_bit(digit_bytes(x), lane), is_digit(byte)) << b << " lane " << lane;
        EXPECT_EQ(top_bit(space_bytes(x), lane), is_space(static_cast<char>(byte)))
            << b << " lane " << lane;
        EXPECT_EQ(top_bit(bytes_within(x, '\n', '\n'), lane), byte == '\n') << b;
        EXPECT_EQ(digit_bytes(x) & ~kTopBits, 0u);
      }
    }
  }
}

// non_digits is exact up to the first non-digit: with digits before it, the
// lowest bit it sets is the lane of the first non-digit byte.
TEST(Swar, NonDigitsFindsTheFirstNonDigit) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    for (int lane = 0; lane < 8; ++lane) {
      for (unsigned char after : kFillers) {
        std::uint64_t x = word_with(byte, lane, after);
        for (int before = 0; before < lane; ++before)
          x = (x & ~(std::uint64_t{0xFF} << (8 * before))) |
              std::uint64_t{static_cast<unsigned char>('0' + (before * 7 + b) % 10)}
                  << (8 * before);
        const std::uint64_t mask = non_digits(x);
        if (is_digit(byte)) {
          EXPECT_TRUE(mask == 0 || std::countr_zero(mask) / 8 > lane) << b << " lane " << lane;
        } else {
          ASSERT_NE(mask, 0u) << b;
          EXPECT_EQ(std::countr_zero(mask) / 8, lane) << b << " lane " << lane;
        }
      }
    }
  }
}

TEST(Swar, TopBitsAndCountBits) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10000; ++i) {
    const std::uint64_t x = rng();
    std::uint64_t expected = 0;
    for (int lane = 0; lane < 8; ++lane) expected |= std::uint64_t{top_bit(x, lane)} << lane;
    EXPECT_EQ(top_bits(x & kTopBits), expected);
    EXPECT_EQ(count_bits(x), std::popcount(x));
  }
  EXPECT_EQ(count_bits(~std::uint64_t{0}), 64);
  EXPECT_EQ(count_bits(0), 0);
}

// The digits' value, from 1 to 10 of them, whatever the bytes after them.
TEST(Swar, DigitsConvertAtEveryLength) {
  std::mt19937_64 rng(9);
  for (std::size_t length = 1; length <= 10; ++length) {
    for (int b = 0; b < 256; ++b) {
      if (is_digit(static_cast<unsigned char>(b))) continue;
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('0' + rng() % 10);
      if (b % 3 == 0) text[0] = '9';
      if (b % 5 == 0) text.assign(length, '0');
      const std::string padded =
          text + static_cast<char>(b) + std::string(15, static_cast<char>(b));
      EXPECT_EQ(up_to_ten_digits(padded.data(), length), std::stoull(text)) << text;
      if (length == 8) {
        EXPECT_EQ(eight_digits(load_8(padded.data()) - kZeros), std::stoull(text)) << text;
      }
    }
  }
  EXPECT_EQ(up_to_ten_digits("9999999999      ", 10), 9'999'999'999u);
  EXPECT_EQ(eight_digits(load_8("99999999") - kZeros), 99'999'999u);
}

// classify_64, its portable form and its AVX2 build see each byte value in each of the 64 places as
// the scalar tests do.
TEST(Swar, ClassifyEveryByteInEveryPlace) {
#if ESYM_X86_KERNELS
  const bool avx2 = isa::runs_here(Isa::kAvx2);
#endif
  char block[64];
  for (int b = 0; b < 256; ++b) {
    for (int place = 0; place < 64; ++place) {
      for (int i = 0; i < 64; ++i) block[i] = "7 \n-x9\t0"[(i + place) % 8];
      block[place] = static_cast<char>(b);
      const Classes c = classify_64(block), portable = classify_64_portable(block);
      ASSERT_EQ(portable.spaces, c.spaces);
      ASSERT_EQ(portable.newlines, c.newlines);
      ASSERT_EQ(portable.others, c.others);
#if ESYM_X86_KERNELS
      if (avx2) {
        const Classes wide = reader::kAvx2PlainRun.classify(block);
        ASSERT_EQ(wide.spaces, c.spaces) << b << " at " << place;
        ASSERT_EQ(wide.newlines, c.newlines) << b << " at " << place;
        ASSERT_EQ(wide.others, c.others) << b << " at " << place;
      }
#endif
      for (int i = 0; i < 64; ++i) {
        const auto byte = static_cast<unsigned char>(block[i]);
        const bool space = is_space(block[i]);
        ASSERT_EQ((c.spaces >> i & 1) != 0, space) << b << " at " << place << ", byte " << i;
        ASSERT_EQ((c.newlines >> i & 1) != 0, byte == '\n') << b << " at " << place;
        ASSERT_EQ((c.others >> i & 1) != 0, !space && !is_digit(byte)) << b << " at " << place;
      }
    }
  }
}

// token_count, in both builds, counts the tokens that start in a span as a
// byte-by-byte scan does: at every length and alignment around the 64-byte
// blocks, among every kind of whitespace and bytes that are no digits, with
// no byte past the span read (it would be a token if it were).
TEST(Swar, TokenCountCountsTokenStarts) {
#if ESYM_X86_KERNELS
  const bool avx2 = isa::runs_here(Isa::kAvx2);
#endif
  std::mt19937_64 rng(29);
  const char bytes[] = " \t\n\v\f\r0123456789-+x\x80\xff";
  std::string text(300, ' ');
  for (char& c : text) c = bytes[rng() % (sizeof bytes - 1)];
  for (std::size_t begin = 0; begin < 70; ++begin) {
    // Counting starts at whitespace or at a token's start, as the reader's pieces do.
    if (begin > 0 && !is_space(text[begin - 1])) continue;
    for (std::size_t end = begin; end <= text.size(); ++end) {
      std::size_t expected = 0;
      for (std::size_t i = begin; i < end; ++i)
        expected += !is_space(text[i]) && (i == begin || is_space(text[i - 1]));
      std::string span = text.substr(0, end) + "7";  // a token just past the span
      const char* const p = span.data() + begin;
      const char* const e = span.data() + end;
      ASSERT_EQ(reader::kPortablePlainRun.token_count(p, e), expected) << begin << " to " << end;
#if ESYM_X86_KERNELS
      if (avx2) {
        ASSERT_EQ(reader::kAvx2PlainRun.token_count(p, e), expected) << begin << " to " << end;
      }
#endif
    }
  }
}

// What plain_run() makes of the tokens from `begin` on that start before
// `end`, read a token at a time: each taken while it is a sign or none, 1 to
// 10 digits, whitespace, and in the 32-bit range.
reader::Run token_at_a_time(const std::string& text, std::size_t begin, std::size_t end,
                            std::size_t max, std::uint64_t fold,
                            std::vector<std::uint32_t>& values) {
  std::size_t i = begin;
  while (values.size() < max) {
    while (i < end && is_space(text[i])) ++i;
    if (i >= end) break;
    const std::size_t digits = i + (text[i] == '+' || text[i] == '-' ? 1 : 0);
    std::size_t after = digits;
    while (is_digit(static_cast<unsigned char>(text[after]))) ++after;
    if (after == digits || after - digits > 10 || !is_space(text[after])) break;
    const long long value = std::stoll(text.substr(i, after - i));
    if (value < INT32_MIN || value > INT32_MAX) break;
    values.push_back(fold == MOD ? static_cast<std::uint32_t>(to_residue(value))
                                 : static_cast<std::uint32_t>(value));  // its own bits
    i = after + 1;
  }
  // Past the whitespace that ends the last token taken, which may lie past
  // `end`; at `end` if nothing stopped the reading before.
  const std::size_t stop = i >= end && values.size() < max ? std::max(i, end) : i;
  reader::Run run{text.data() + stop};
  run.count = values.size();
  run.lines =
      static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                          text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
  return run;
}

// Each build of plain_run() reads [begin, end) of `text` as a token at a
// time does, and writes nothing at or past `max`.
void expect_plain_runs_agree(const std::string& text, std::size_t begin, std::size_t end,
                             std::size_t max, const std::string& what) {
  std::vector<std::pair<const char*, reader::PlainRun>> builds = {
      {"portable", reader::kPortablePlainRun.plain_run}};
#if ESYM_X86_KERNELS
  if (isa::runs_here(Isa::kAvx2)) builds.emplace_back("avx2", reader::kAvx2PlainRun.plain_run);
#endif
  for (const std::uint64_t fold : {std::uint64_t{MOD}, reader::kKeepBits})
    for (const auto& [name, plain_run] : builds) {
      std::vector<std::uint32_t> expected;
      const reader::Run want = token_at_a_time(text, begin, end, max, fold, expected);
      constexpr std::uint32_t kUntouched = 0xDEADBEEF;
      std::vector<std::uint32_t> out(max + 16, kUntouched);
      const reader::Run got =
          plain_run(text.data() + begin, text.data() + end, out.data(), max, fold);
      const std::string where = std::string(name) + ", " + what + ", from " +
                                std::to_string(begin) + " to " + std::to_string(end) + ", max " +
                                std::to_string(max) + ", modulo " + std::to_string(fold);
      ASSERT_EQ(got.count, want.count) << where;
      ASSERT_EQ(got.stop - text.data(), want.stop - text.data()) << where;
      ASSERT_EQ(got.lines, want.lines) << where;
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << where;
      ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(max), out.end(),
                              [](std::uint32_t v) { return v == kUntouched; }))
          << where;
    }
}

// Runs of tokens such as the fast paths take and those they must refuse:
// every length up to 10 digits, blocks of more and fewer than 8 tokens, a
// token too long or no plain integer at any place among them, and every
// kind of whitespace.
TEST(Swar, PlainRunTakesWhatATokenAtATimeTakes) {
  // Tokens the quick loops must hand on to the checks, or refuse.
  const char* const odd[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                             "9999999999", "1000000000", "0000000001",  "00000000001",
                             "+7",         "-0",         "x",           "12x",
                             "-",          "+-3",        "1-2",         "\x80",
                             "998244353",  "1996488706", "1996488705",  "4294967296"};
  const char* const separators[] = {" ", "\n", "\r\n", "\t", "  ", "\v\f\n "};
  std::mt19937_64 rng(31);
  for (int trial = 0; trial < 4000; ++trial) {
    // Digits per token in [shortest, longest], so that some texts have
    // blocks of 8 tokens or fewer and some of more.
    const std::size_t shortest = 1 + rng() % 10, longest = shortest + rng() % (11 - shortest);
    const bool newlines_only = rng() % 2 == 0;
    const std::size_t odd_every = rng() % 3 == 0 ? 1 + rng() % 40 : 0;
    std::string text;
    while (text.size() < 700) {
      if (odd_every != 0 && rng() % odd_every == 0) {
        text += odd[rng() % std::size(odd)];
      } else {
        const std::size_t digits = shortest + rng() % (longest - shortest + 1);
        for (std::size_t i = 0; i < digits; ++i) text += static_cast<char>('0' + rng() % 10);
      }
      text += newlines_only ? "\n" : separators[rng() % std::size(separators)];
    }
    if (rng() % 4 == 0) text.insert(rng() % text.size(), odd[rng() % std::size(odd)]);
    // From a token's start or whitespace, to anywhere kLookahead - 1 bytes
    // short of the end of the text.
    std::size_t begin = rng() % 100;
    while (begin > 0 && !is_space(text[begin - 1])) --begin;
    const std::size_t end = begin + rng() % (text.size() - (reader::kLookahead - 1) - begin + 1);
    const std::size_t max = rng() % 2 == 0 ? text.size() : rng() % 80;
    expect_plain_runs_agree(text, begin, end, max, "trial " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
}

// A token of every length from 1 to 17 digits at every place of a block
// among plain ones, ending in every byte value, with room after it for the
// block-at-a-time paths: across the cut-overs at 9, 10 and 16 digits and
// into the next block.
TEST(Swar, PlainRunReadsATokenOfEveryLengthAtEveryPlace) {
  std::string filler;
  for (int i = 0; filler.size() < 300; ++i)
    filler += std::to_string(100'000'000 + 7'654'321 * i) + "\n";
  std::mt19937_64 rng(41);
  for (std::size_t place = 64; place < 128; ++place) {
    for (std::size_t length = 1; length <= 17; ++length) {
      std::string token(length, '0');
      for (char& c : token) c = static_cast<char>('0' + rng() % 10);
      if (length % 3 == 0) token[0] = '0';
      for (int after = 0; after < 256; ++after) {
        std::string text = filler.substr(0, place - 1) + " " + token;
        text += static_cast<char>(after);
        text += " " + filler;
        expect_plain_runs_agree(
            text, 0, text.size() - (reader::kLookahead - 1), text.size(),
            "'" + token + "' at " + std::to_string(place) + ", then " + std::to_string(after));
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace esym::swar
