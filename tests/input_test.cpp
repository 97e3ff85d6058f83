#include "esym/reader/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "esym/arith/mod.hpp"
#include "esym/cli/run.hpp"
#include "esym/error.hpp"
#include "esym/isa/isa.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/product_tree.hpp"
#include "refusals.hpp"

namespace esym {
namespace {

// Hands out the bytes a few at a time, as a pipe may, so that tokens and
// line breaks straddle reads.
class TrickleSource final : public Source {
 public:
  TrickleSource(std::string_view bytes, std::size_t step) : rest_(bytes), step_(step) {}
  std::size_t read(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), rest_.size(), step_});
    std::copy_n(rest_.begin(), count, buffer.begin());
    rest_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view rest_;
  std::size_t step_;
};

// Input in place that overwrites what the reader says it is done with, so
// that a reader that looks back at those bytes, on any thread, reads junk.
class ForgetfulSource final : public Source {
 public:
  explicit ForgetfulSource(std::string text) : text_(std::move(text)) {}
  std::size_t read(std::span<char>) override { return 0; }
  std::string_view in_place() override { return text_; }
  void done_before(std::size_t offset) override {
    ASSERT_LE(offset, text_.size());
    if (offset <= forgotten_) return;
    std::fill(text_.data() + forgotten_, text_.data() + offset, '#');
    longest_step_ = std::max(longest_step_, offset - forgotten_);
    forgotten_ = offset;
  }
  // The most the part given back grew by at once.
  std::size_t longest_step() const { return longest_step_; }

 private:
  std::string text_;
  std::size_t forgotten_ = 0;
  std::size_t longest_step_ = 0;
};

struct Accepted {
  std::string what;
  std::string input;
  std::int32_t n, k;
  std::vector<std::int64_t> values;
};

std::vector<Accepted> accepted() {
  return {
      {"plain", "3 2\n1 2 3\n", 3, 2, {1, 2, 3}},
      {"CRLF", "3 2\r\n1 2 3\r\n", 3, 2, {1, 2, 3}},
      {"no final newline", "1 5\n3", 1, 5, {3}},
      {"signs", "+2 -1\n+7 -0", 2, -1, {7, 0}},
      {"leading zeros", "0002 0001 007 -0000000000000000000008", 2, 1, {7, -8}},
      {"every kind of whitespace", "\v\f\t1 \t1\n\n\n2\f", 1, 1, {2}},
      {"extremes", "2 -2147483648 2147483647 -2147483648", 2, INT32_MIN, {INT32_MAX, INT32_MIN}},
      {"values beyond MOD", "2 0 998244353 -998244354", 2, 0, {998244353, -998244354}},
  };
}

void expect_parsed(Source& source, const Accepted& c) {
  const Input input = read_input(source);
  EXPECT_EQ(input.n, c.n) << c.what;
  EXPECT_EQ(input.k, c.k) << c.what;
  Residues expected;
  for (std::int64_t v : c.values) expected.push_back(static_cast<std::uint32_t>(to_residue(v)));
  EXPECT_EQ(input.values, expected) << c.what;
}

TEST(ReadInput, AcceptsEveryWellFormedLayout) {
  for (const Accepted& c : accepted()) {
    MemorySource whole(c.input);
    expect_parsed(whole, c);
    for (std::size_t step : {1, 2, 3, 7}) {
      TrickleSource trickle(c.input, step);
      expect_parsed(trickle, c);
    }
  }
}

TEST(ReadInput, TokensLongerThanTheReadBufferAreStreamed) {
  // 3 MB of leading zeros still spell 5; 3 MB of nines are out of range.
  const std::string zeros = "1 1 " + std::string(3 << 20, '0') + "5\n";
  MemorySource ok(zeros);
  EXPECT_EQ(read_input(ok).values, Residues{5});

  const std::string nines = "1 1\n" + std::string(3 << 20, '9');
  MemorySource bad(nines);
  try {
    read_input(bad);
    FAIL() << "a 3 MB number was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "line 2: value 1 is outside the 32-bit signed range: '" +
                                         std::string(32, '9') + "...'");
  }
}

// The reader has a quick path for plain tokens well inside its buffer and a
// general one for everything else; fed a byte at a time it takes only the
// general one. Both must read every kind of token the same.
TEST(ReadInput, QuickAndGeneralPathsAgree) {
  std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX), digits(1, 10), pick(0, 5);
  std::mt19937_64 rng(7);
  const std::size_t n = 20000;
  std::string text = std::to_string(n) + " -5\n";
  Residues expected;
  const char* spaces[] = {" ", "\n", "\r\n", "\t", "  \v\f"};
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t v = any(rng);
    std::string token;
    switch (pick(rng)) {
      case 0:
        v %= 1000;
        token = std::to_string(v);
        break;  // short
      case 1:
        v = std::abs(v % 100000000);
        token = std::string("+").append(std::to_string(v));
        break;
      case 2:
        v = std::abs(v);
        token = std::string("000").append(std::to_string(v));
        break;  // 11+ digits
      default:
        v %= static_cast<std::int64_t>(std::pow(10, digits(rng)));
        token = std::to_string(v);
    }
    text += token + spaces[i % 5];
    expected.push_back(static_cast<std::uint32_t>(to_residue(v)));
  }
  MemorySource quick(text);
  TrickleSource general(text, 1);
  EXPECT_EQ(read_input(quick).values, expected);
  EXPECT_EQ(read_input(general).values, expected);
}

// The values land in the buffer the product will grow them to, reserved
// before the first is read and never outgrown (a copy), on one thread or
// several, whether the product is whole or truncated.
TEST(InputReader, ValuesFillTheBufferTheProductWants) {
  const std::size_t n = 300'000;  // several batches, and pieces on threads
  std::string text = "\n\n" + std::to_string(n) + " 1000\n";
  Residues expected;
  for (std::size_t i = 0; i < n; ++i) {
    expected.push_back(static_cast<std::uint32_t>(i * 7919 % 1000003));
    text += std::to_string(expected.back()) + (i % 10 == 9 ? "\n" : " ");
  }
  for (std::size_t threads : {1, 4}) {
    parallel::set_threads(threads);
    for (std::size_t wanted : {std::numeric_limits<std::size_t>::max(), std::size_t{1001}}) {
      MemorySource source(text);
      InputReader reader(source);
      const Header header = reader.header();
      EXPECT_EQ(header.n, static_cast<std::int32_t>(n));
      EXPECT_EQ(header.k, 1000);
      EXPECT_EQ(header.line, 3u);
      const Residues values = reader.values(product_buffer_words(n, wanted));
      EXPECT_EQ(values, expected);
      EXPECT_EQ(values.capacity(), std::max(n, product_buffer_words(n, wanted)))
          << threads << " threads, " << wanted << " wanted";
    }
  }
  parallel::set_threads(0);
}

// What read_input makes of a text: n, k and the values, or the error message.
struct Outcome {
  std::string error;
  std::int32_t n = 0, k = 0;
  Residues values;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const std::string& text) {
  MemorySource source(text);
  try {
    Input input = read_input(source);
    return {"", input.n, input.k, std::move(input.values)};
  } catch (const Error& e) {
    return {e.what(), 0, 0, {}};
  }
}

// Long runs of plain integers are read in pieces on several threads, and
// anything unusual sends a block back to the one-token-at-a-time reader: the
// values, and every error with its line, must come out as on one thread.
TEST(ReadInput, PiecesOnThreadsReadAsOneThreadDoes) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> value(0, 1'000'000'000);
  const std::size_t n = 400'000;  // about 4 MB: several full buffers
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < n; ++i) tokens.push_back(std::to_string(value(rng)));
  const auto text_of = [&](const std::vector<std::string>& t, std::size_t count) {
    std::string text = std::to_string(count) + " 1000\n";
    for (const std::string& token : t) text += token + "\n";
    return text;
  };
  struct Case {
    std::string what;
    std::string text;
  };
  std::vector<Case> cases = {{"plain", text_of(tokens, n)},
                             {"one value too many", text_of(tokens, n - 1)},
                             {"one value short", text_of(tokens, n + 1)}};
  for (std::size_t at : {std::size_t{3}, n / 3, n / 2 + 1, n - 2}) {
    for (const char* odd : {"+12", "0000000000000042", "12\r", "1\t\t2", "12x", "99999999999"}) {
      std::vector<std::string> t = tokens;
      t[at] = odd;
      const bool two = std::string(odd).find('\t') != std::string::npos;
      std::string what = odd;
      what += " at " + std::to_string(at);
      cases.push_back({what, text_of(t, n + (two ? 1 : 0))});
    }
  }
  for (const Case& c : cases) {
    parallel::set_threads(1);
    const Outcome alone = outcome_of(c.text);
    for (std::size_t threads : {2, 16}) {
      parallel::set_threads(threads);
      const Outcome shared = outcome_of(c.text);
      EXPECT_EQ(shared.error, alone.error) << c.what << ", " << threads << " threads";
      EXPECT_TRUE(shared == alone) << c.what << ", " << threads << " threads";
    }
  }
  parallel::set_threads(0);
}

// The reader gives back the input behind it as it goes, on one thread and
// on several, and never looks at what it gave back.
TEST(ReadInput, GivesBackTheInputBehindIt) {
  std::mt19937_64 rng(12);
  std::uniform_int_distribution<int> value(-1'000'000'000, 1'000'000'000);
  const std::size_t n = 1'200'000;  // about 12 MB: several windows on each count of threads
  std::string text = std::to_string(n) + " 1\n";
  Residues expected;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = value(rng);
    text += std::to_string(v) + (i % 7 == 0 ? "\n" : " ");
    expected.push_back(static_cast<std::uint32_t>(to_residue(v)));
  }
  for (std::size_t threads : {1, 2, 3}) {
    parallel::set_threads(threads);
    ForgetfulSource source(text);
    EXPECT_EQ(read_input(source).values, expected) << threads << " threads";
    // As it goes, a window at a time (1 MB a thread), not all at the end.
    EXPECT_LT(source.longest_step(), text.size() / 3) << threads << " threads";
  }
  parallel::set_threads(0);
}

// Tokens at the lengths around the fast path's limits: 1 to 20 digits, the
// value's own or padded with leading zeros, with and without a sign, and the
// edges of the 32-bit range.
std::vector<std::string> tokens_of_every_length() {
  std::mt19937_64 rng(17);
  std::vector<std::string> tokens;
  for (std::size_t length = 1; length <= 20; ++length) {
    for (const char* sign : {"", "+", "-"}) {
      // The value's own digits: in range up to 10 of them.
      std::string own(1, static_cast<char>('1' + rng() % 9));
      while (own.size() < length) own += static_cast<char>('0' + rng() % 10);
      if (length == 10) own[0] = '1';
      tokens.push_back(std::string(sign) + own);
      // Leading zeros before up to 10 significant digits.
      for (std::size_t significant : {std::size_t{1}, length / 2, std::size_t{9}, length - 1}) {
        if (significant == 0 || significant >= length) continue;
        std::string padded(length - significant, '0');
        padded += own.substr(0, significant);
        tokens.push_back(std::string(sign) + padded);
      }
      tokens.push_back(std::string(sign).append(length, '0'));
      tokens.push_back(std::string(sign).append(length, '9'));
      // Not integers: a last byte that is no digit, a sign inside.
      tokens.push_back(std::string(sign) + own.substr(0, length - 1) + 'x');
      if (length > 2) tokens.push_back(std::string(sign) + own.substr(0, length - 2) + "-1");
    }
  }
  for (const char* edge :
       {"2147483647", "2147483648", "-2147483648", "-2147483649", "+2147483647", "+2147483648",
        "0002147483647", "-0002147483648", "0002147483648", "4294967295", "4294967296", "999999999",
        "1000000000", "998244353", "-998244353", "998244352", "998244354"})
    tokens.push_back(edge);
  return tokens;
}

bool is_integer(const std::string& token) {
  const std::size_t digits = token[0] == '-' || token[0] == '+' ? 1 : 0;
  return token.size() > digits &&
         token.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The token's value, found without the reader; nullopt when it is out of range
// or no integer.
std::optional<std::int64_t> value_of(const std::string& token) {
  if (!is_integer(token)) return std::nullopt;
  const bool negative = token[0] == '-';
  std::string digits = token.substr(token[0] == '-' || token[0] == '+' ? 1 : 0);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > 10) return std::nullopt;
  const std::int64_t magnitude = std::stoll(digits), value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// What every way of reading makes of a text: in place (as a mapped file is)
// and through read() in 1 MB and odd-sized reads, on one and on several
// threads (the pieces), and a file, mapped. Each must give `expected`.
void expect_every_reader_gives(const std::string& text, const Outcome& expected,
                               const std::string& what) {
  const auto outcome_from = [](Source& source) -> Outcome {
    try {
      Input input = read_input(source);
      return {"", input.n, input.k, std::move(input.values)};
    } catch (const Error& e) {
      return {e.what(), 0, 0, {}};
    }
  };
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(std::fflush(file), 0);
  const Isa best = isa::active();
  for (std::size_t threads : {1, 2, 3, 16}) {
    parallel::set_threads(threads);
    // Each build of the fast path, on one and two threads.
    const std::vector<Isa> isas = threads <= 2 ? isa::supported() : std::vector<Isa>{best};
    for (Isa isa : isas) {
      ASSERT_TRUE(isa::use(isa));
      const std::string where =
          what + ", " + std::to_string(threads) + " threads, " + isa::name(isa);
      MemorySource in_place(text);
      Outcome got = outcome_from(in_place);
      EXPECT_EQ(got.error, expected.error) << where << ", in place";
      EXPECT_TRUE(got == expected) << where << ", in place";
      for (std::size_t step : {std::size_t{1} << 20, std::size_t{4093}}) {
        TrickleSource read(text, step);
        got = outcome_from(read);
        EXPECT_EQ(got.error, expected.error) << where << ", reads of " << step;
        EXPECT_TRUE(got == expected) << where << ", reads of " << step;
      }
      ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
      FileDescriptorSource mapped(fileno(file), "the file");
      got = outcome_from(mapped);
      EXPECT_EQ(got.error, expected.error) << where << ", mapped";
      EXPECT_TRUE(got == expected) << where << ", mapped";
    }
  }
  isa::use(best);
  parallel::set_threads(0);
  std::fclose(file);
}

// Millions of bytes of tokens of every length, padded or not, signed or not,
// between separators of every kind, so that they cross the 64-byte blocks,
// the read blocks, the windows, the pieces and the end in every alignment.
TEST(ReadInput, TokensOfEveryLengthAcrossEveryEdge) {
  std::vector<std::string> fine;
  for (const std::string& token : tokens_of_every_length())
    if (value_of(token).has_value()) fine.push_back(token);
  std::mt19937_64 rng(23);
  const char* spaces[] = {" ", "\n", "\r\n", "\t", "\n\n", " \v\f "};
  std::string body;
  Outcome expected;
  while (body.size() < (std::size_t{5} << 19)) {
    const std::string& token = fine[rng() % fine.size()];
    body += token;
    body += spaces[rng() % 6];
    expected.values.push_back(static_cast<std::uint32_t>(to_residue(*value_of(token))));
  }
  expected.n = static_cast<std::int32_t>(expected.values.size());
  expected.k = 3;
  const std::string head = std::to_string(expected.n) + " 3\n";
  expect_every_reader_gives(head + body, expected, "separated");
  // The last token at the very end: no final newline.
  body.erase(body.find_last_not_of(" \t\n\r\v\f") + 1);
  expect_every_reader_gives(head + body, expected, "no final newline");
}

// Each token, good or bad, at every offset of a 64-byte block and last in
// the input: the value, or the whole error with its line.
TEST(ReadInput, TokensOfEveryLengthAtEveryOffset) {
  const Isa best = isa::active();
  const std::string filler = "1\n22\n333\n4444\n55555\n666666\n7777777\n88888888\n999999999\n";
  for (const std::string& token : tokens_of_every_length()) {
    const std::optional<std::int64_t> value = value_of(token);
    for (std::size_t offset = 0; offset < 64; ++offset) {
      // The head ("19 -7\n" or "28 -7\n") and the filler put the token at `offset`.
      std::string text = filler + filler;
      text.pop_back();
      text.append((offset + 128 - (6 + text.size() + 1) % 64) % 64, ' ');
      text += '\n' + token;
      const std::size_t lines = 20;  // the token's line
      // Enough after it for the block-at-a-time path to take it.
      const std::string more = std::string("\n").append(filler).append(filler).append(filler);
      for (const std::string& after : {more, std::string()}) {
        const std::size_t values = 19 + (after.empty() ? 0 : 27);
        const std::string whole = std::to_string(values).append(" -7\n").append(text).append(after);
        EXPECT_EQ(whole.find(token, 6 + 2 * filler.size()) % 64, offset);
        Outcome expected;
        if (value.has_value()) {
          expected.n = static_cast<std::int32_t>(values);
          expected.k = -7;
          for (int i = 0; i < 2; ++i)
            for (std::int64_t v : {1, 22, 333, 4444, 55555, 666666, 7777777, 88888888, 999999999})
              expected.values.push_back(static_cast<std::uint32_t>(to_residue(v)));
          expected.values.push_back(static_cast<std::uint32_t>(to_residue(*value)));
          for (int i = 0; i < (after.empty() ? 0 : 3); ++i)
            for (std::int64_t v : {1, 22, 333, 4444, 55555, 666666, 7777777, 88888888, 999999999})
              expected.values.push_back(static_cast<std::uint32_t>(to_residue(v)));
        } else {
          expected.error =
              "line " + std::to_string(lines) + ": value 19 is " +
              (is_integer(token) ? "outside the 32-bit signed range: '" : "not an integer: '") +
              token + "'";
        }
        const std::string where =
            "'" + token + "' at offset " + std::to_string(offset) + (after.empty() ? ", last" : "");
        for (Isa isa : isa::supported()) {
          ASSERT_TRUE(isa::use(isa));
          const Outcome fast = outcome_of(whole);
          EXPECT_EQ(fast.error, expected.error) << where << ", " << isa::name(isa);
          EXPECT_TRUE(fast == expected) << where << ", " << isa::name(isa);
        }
        isa::use(best);
        if (offset % 32 != 0 && offset % 32 != 31) continue;  // the slow path, at a few
        TrickleSource one_at_a_time(whole, 1);
        Outcome general;
        try {
          Input input = read_input(one_at_a_time);
          general = {"", input.n, input.k, std::move(input.values)};
        } catch (const Error& e) {
          general.error = e.what();
        }
        EXPECT_TRUE(general == expected) << where << ", one token at a time";
      }
    }
  }
}

// A bad token after millions of good ones, near the read blocks', windows'
// and pieces' edges: the same error and line whatever the reader.
TEST(ReadInput, BadTokensFarIntoTheInput) {
  std::mt19937_64 rng(29);
  std::uniform_int_distribution<int> any(0, 1'000'000'000);
  std::vector<std::string> tokens;
  std::size_t bytes = 0;
  std::vector<std::size_t> near_edges;  // tokens that cross a multiple of 1 MB
  while (bytes < (std::size_t{5} << 19)) {
    tokens.push_back(std::to_string(any(rng)));
    const std::size_t next = bytes + tokens.back().size() + 1;
    if (next >> 20 != bytes >> 20) near_edges.push_back(tokens.size() - 1);
    bytes = next;
  }
  const std::string head = std::to_string(tokens.size()) + " 5\n";
  for (const std::string bad : {"-2147483649", "00000000004294967296", "12x"}) {
    for (std::size_t edge : near_edges) {
      for (std::size_t at : {edge, edge + 1}) {
        std::string text = head;
        for (std::size_t i = 0; i < tokens.size(); ++i) text += (i == at ? bad : tokens[i]) + "\n";
        Outcome expected;
        expected.error =
            "line " + std::to_string(at + 2) + ": value " + std::to_string(at + 1) +
            (bad == "12x" ? " is not an integer: '" : " is outside the 32-bit signed range: '") +
            bad + "'";
        expect_every_reader_gives(text, expected, bad + " at " + std::to_string(at));
      }
    }
  }
}

// The line of a bad token, after blocks that the reader takes a token at a
// time (signs) and blocks it takes whole, with line breaks of every kind
// between and across them.
TEST(ReadInput, LinesAreCountedAfterBlocksReadTokenByToken) {
  std::mt19937_64 rng(37);
  std::uniform_int_distribution<int> any(0, 1'000'000'000);
  for (const std::string line_break : {"\n", "\r\n", " \n", "\n\n", "\t\v\n"}) {
    const auto breaks =
        static_cast<std::size_t>(std::count(line_break.begin(), line_break.end(), '\n'));
    std::string body;
    std::size_t lines = 1;  // the head's
    std::size_t values = 0;
    while (body.size() < 20000) {
      if (rng() % 8 == 0) body += '-';
      body += std::to_string(any(rng));
      body += line_break;
      lines += breaks;
      ++values;
    }
    const std::string text = std::to_string(values + 1) + " 2\n" + body + "12x\n";
    Outcome expected;
    expected.error = "line " + std::to_string(lines + 1) + ": value " + std::to_string(values + 1) +
                     " is not an integer: '12x'";
    expect_every_reader_gives(text, expected, "breaks of " + line_break);
  }
}

// The input rules read the plainest way, for the tests to hold the reader
// to: the text split at whitespace, each token's line counted from the
// start, and the first fault named as the README says. The quoting below is
// written out again, not Token::quoted(), so that the reference shares no
// code with what it checks.
std::string quoted_by_rule(std::string_view token) {
  std::string out = "'";
  for (char c : token.substr(0, 32)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out + (token.size() > 32 ? "...'" : "'");
}

Outcome outcome_by_rule(const std::string& text) {
  struct Word {
    std::string text;
    std::size_t line;
  };
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::vector<Word> words;
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size();) {
    if (space(text[i])) {
      line += text[i++] == '\n';
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !space(text[end])) ++end;
    words.push_back({text.substr(i, end - i), line});
    i = end;
  }
  Outcome outcome;
  const auto fault = [&](std::string message) {
    outcome = {};
    outcome.error = std::move(message);
    return outcome;
  };
  const auto at = [](const Word& w) { return "line " + std::to_string(w.line) + ": "; };
  // The word's value, or the message that calls it `what`.
  const auto judge = [&](const Word& w, const std::string& what,
                         std::string& message) -> std::optional<std::int32_t> {
    if (const std::optional<std::int64_t> v = value_of(w.text))
      return static_cast<std::int32_t>(*v);
    message =
        at(w) + what +
        (is_integer(w.text) ? " is outside the 32-bit signed range: " : " is not an integer: ") +
        quoted_by_rule(w.text);
    return std::nullopt;
  };
  std::string message;
  if (words.empty()) return fault("the input is empty: expected n and k");
  const std::optional<std::int32_t> n = judge(words[0], "n", message);
  if (!n) return fault(message);
  if (*n < 1) return fault(at(words[0]) + "n must be at least 1, found " + std::to_string(*n));
  if (words.size() < 2) return fault("the input ends after n: expected k");
  const std::optional<std::int32_t> k = judge(words[1], "k", message);
  if (!k) return fault(message);
  const auto count = static_cast<std::size_t>(*n);
  for (std::size_t i = 0; i < count; ++i) {
    if (2 + i >= words.size())
      return fault("the input ends after " + std::to_string(i) + " of " + std::to_string(count) +
                   " values");
    const std::optional<std::int32_t> v =
        judge(words[2 + i], "value " + std::to_string(i + 1), message);
    if (!v) return fault(message);
    outcome.values.push_back(static_cast<std::uint32_t>(to_residue(*v)));
  }
  if (words.size() > 2 + count)
    return fault(at(words[2 + count]) + "unexpected " + quoted_by_rule(words[2 + count].text) +
                 " after the last of the " + std::to_string(count) + " values");
  outcome.n = *n;
  outcome.k = *k;
  return outcome;
}

// Random texts, each read by every reader and held to the rules: runs of
// plain integers long enough for the pieces on the threads, or short enough
// for one read; tokens that send a block to the one-token-at-a-time path
// (signs, leading zeros, 10 digits and more); a fault of any kind anywhere,
// or none; counts that promise one value more or fewer than there are;
// whitespace of every kind, lines ending in CRLF; and the last token at the
// very end or not.
TEST(ReadInput, EveryReaderReadsRandomTextsByTheRules) {
  std::mt19937_64 rng(41);
  const auto below = [&](std::size_t bound) { return static_cast<std::size_t>(rng() % bound); };
  using namespace std::string_literals;
  // Fine, but not for the quickest loops; and refused.
  std::vector<std::string> odd = {
      "+5",         "-0",          "-1",          "+0000",         "0000000000007",
      "2147483647", "-2147483648", "+2147483647", "0002147483647", "998244353",
      "-998244353", "1000000000",  "1999999999"};
  std::vector<std::string> bad = {
      "2147483648", "-2147483649", "4294967296", "99999999999", "+-1",   "-+1",  "--1",
      "-",          "+",           "1-",         "12x",         "x",     "0x1f", "1.5",
      "1,2",        "\0"s,         "1\0"s,       "\x80",        "1\xff", "7\x7f"};
  odd.push_back("-" + std::string(40, '0') + "12");
  bad.insert(bad.end(),
             {std::string(40, '9'), std::string(33, '0') + "x", "-" + std::string(31, '8')});
  const std::vector<std::string> breaks = {"\n", "\r\n", " \n", "\t\n", "\n\n", "\v\f\r\n"};
  const std::vector<std::string> blanks = {" ", "\t", "\v", "\f", "\r", "  "};
  for (int trial = 0; trial < 60; ++trial) {
    // Mostly a few dozen bytes to some thousands; every sixth text 1 to 3 MB.
    const std::size_t values = trial % 6 == 5   ? 100'000 + below(200'000)
                               : trial % 2 == 0 ? 1 + below(40)
                                                : 100 + below(20'000);
    const std::size_t odd_in = std::size_t{1} << below(12);  // one token in this many is odd
    const std::string& line_break = breaks[below(breaks.size())];
    const std::size_t per_line = 1 + below(12);
    std::string text;
    std::size_t shown = values;
    switch (below(4)) {
      case 0:
        shown = values + 1;  // one value short
        break;
      case 1:
        shown = values - 1;  // one too many
        break;
    }
    text += std::to_string(shown) + (below(2) ? line_break : " ") + std::to_string(int(rng())) +
            line_break;
    // At most one fault among the values, most often near the end.
    const std::size_t near_end = values - 1 - below(std::min(values, std::size_t{50}));
    const std::size_t fault_at = std::array{values, near_end, below(values)}[below(3)];
    for (std::size_t i = 0; i < values; ++i) {
      if (i == fault_at) {
        text += bad[below(bad.size())];
      } else if (below(odd_in) == 0) {
        text += odd[below(odd.size())];
      } else {
        text += std::to_string(rng() % 1'000'000'000 >> below(30));
      }
      if (i + 1 == values && below(3) == 0) break;  // no final newline
      text +=
          i % per_line == per_line - 1 ? line_break : blanks[below(2) ? 0 : below(blanks.size())];
    }
    expect_every_reader_gives(text, outcome_by_rule(text), "text " + std::to_string(trial));
  }
}

// A token that fills the read buffer exactly, at each size the buffer grows
// through, and ends the input: once taken in, nothing of it is left to read.
// (Reads of 1 MB fill a buffer of 16 KB with a token of 16 KB after the
// head's 4 KB, and then each larger one in turn; reads of 4093 bytes fill
// only the largest.)
TEST(ReadInput, TokensThatFillTheBufferAtTheEndOfTheInput) {
  constexpr std::size_t kSizes[] = {
      4096,    16384,  16384 + 65536, 16384 + 65536 + 262144, 16384 + 65536 + 262144 + 1048576,
      1048576, 2097152};
  for (const std::size_t length : kSizes) {
    const std::string texts[] = {"1 1\n" + std::string(length - 1, '0') + "5",
                                 "1 1\n-" + std::string(length - 2, '0') + "5",
                                 std::string(length - 1, '0') + "1"};
    for (const std::string& text : texts)
      expect_every_reader_gives(text, outcome_by_rule(text), std::to_string(length) + " bytes");
  }
}

// Tokens longer than the buffer's largest block, 1 MB, some of them to the
// end of the input: in place too they are read a block at a time, refused
// by their first block when it shows they are bad, and given back as they
// go, never copied whole into the buffer.
TEST(ReadInput, TokensLongerThanABlockInEveryReader) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (const std::size_t length : {kBlock - 1, kBlock + 1, 3 * kBlock + 5}) {
    const std::string zeros(length, '0');
    const std::string texts[] = {"1 1\n" + zeros + "5\n",
                                 "1 1\n" + zeros + "5",
                                 zeros + "1 2 3",
                                 "1 1\n" + std::string(length, '7'),
                                 "1 1\n" + std::string(length, 'x') + "\n",
                                 "1 1\n5 " + zeros};
    for (const std::string& text : texts) {
      const std::string what = text.substr(0, 6) + "... of " + std::to_string(text.size());
      expect_every_reader_gives(text, outcome_by_rule(text), what);
    }
    // A sign, zeros and digits, with the zeros or the digits crossing blocks:
    // in range at the 32-bit edges, or refused quoting the token's own start,
    // not that of the block where it was found out.
    const std::string fives(length, '5');
    const std::string mixed[] = {
        std::string("1 1\n+").append(zeros).append("2147483647\n"),
        std::string("1 1\n-").append(zeros).append("2147483648"),
        std::string("1 1\n-").append(zeros).append("2147483649\n"),
        std::string("1 1\n-00912").append(zeros).append("34\n"),
        std::string("1 1\n+7").append(fives).append("\n"),
        std::string("2 1\n3 -0").append(zeros).append("x1").append(zeros).append(" 4\n")};
    for (const std::string& text : mixed) {
      const std::string what = text.substr(0, 9) + "... of " + std::to_string(text.size());
      expect_every_reader_gives(text, outcome_by_rule(text), what);
    }
  }
  const std::string huge(std::size_t{20} << 20, '0');
  const std::string texts[] = {"1 1\n" + huge + "7", "1 1\n" + huge + "7\n", "1 1\n7" + huge};
  for (const std::string& text : texts) {
    ForgetfulSource source(text);
    const Outcome expected = outcome_by_rule(text);
    try {
      EXPECT_EQ(read_input(source).values, expected.values);
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), expected.error);
    }
    EXPECT_LT(source.longest_step(), text.size() / 4) << text.substr(0, 6) << "...";
  }
}

// A regular file is mapped from the descriptor's offset to its end, and what
// the file gains after that comes through read(); short files and pipes are
// read.
TEST(FileDescriptorSource, MapsARegularFileFromItsOffsetAndReadsWhatItGains) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  std::string text;
  for (int i = 0; text.size() < (std::size_t{1} << 17); ++i) text += std::to_string(i) + "\n";
  const std::string skipped = "skipped ";
  ASSERT_EQ(::write(fd, skipped.data(), skipped.size()), static_cast<ssize_t>(skipped.size()));
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(::lseek(fd, static_cast<off_t>(skipped.size()), SEEK_SET),
            static_cast<off_t>(skipped.size()));
  {
    FileDescriptorSource source(fd, "the file");
    EXPECT_EQ(source.in_place(), text);
    ASSERT_EQ(::pwrite(fd, "more", 4, static_cast<off_t>(skipped.size() + text.size())), 4);
    char buffer[16];
    EXPECT_EQ(source.read(buffer), 4u);
    EXPECT_EQ(std::string_view(buffer, 4), "more");
    EXPECT_EQ(source.read(buffer), 0u);
    source.done_before(text.size());  // given back, still readable
  }
  std::fclose(file);

  std::FILE* small = std::tmpfile();
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(::write(fileno(small), "2 1\n3 4\n", 8), 8);
  ASSERT_EQ(::lseek(fileno(small), 0, SEEK_SET), 0);
  FileDescriptorSource short_file(fileno(small), "the file");
  EXPECT_EQ(short_file.in_place().size(), 0u);
  EXPECT_EQ(read_input(short_file).values, (Residues{3, 4}));
  std::fclose(small);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "1 1 5", 5), 5);
  ::close(ends[1]);
  FileDescriptorSource pipe(ends[0], "the pipe");
  EXPECT_EQ(pipe.in_place().size(), 0u);
  EXPECT_EQ(read_input(pipe).values, Residues{5});
  ::close(ends[0]);
}

TEST(Run, RefusesBadInputWithOneLineAndNoAnswer) {
  for (const test::Refusal& r : test::refusals()) {
    MemorySource source(r.input);
    std::ostringstream out, err;
    EXPECT_EQ(run({}, source, out, err), kExitFailure) << r.what;
    EXPECT_EQ(out.str(), "") << r.what;
    EXPECT_EQ(err.str(), r.message + "\n") << r.what;
  }
}

TEST(Run, PrintsTheAnswerLine) {
  MemorySource source("3 2\n1 2 3\n");
  std::ostringstream out, err;
  EXPECT_EQ(run({}, source, out, err), kExitSuccess);
  EXPECT_EQ(out.str(), "6\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace esym
