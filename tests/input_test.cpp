#include "esym/input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "esym/error.hpp"
#include "esym/mod.hpp"
#include "esym/parallel.hpp"
#include "esym/run.hpp"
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
  std::vector<std::uint32_t> expected;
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
  EXPECT_EQ(read_input(ok).values, std::vector<std::uint32_t>{5});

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
  std::vector<std::uint32_t> expected;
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

// What read_input makes of a text: n, k and the values, or the error message.
struct Outcome {
  std::string error;
  std::int32_t n = 0, k = 0;
  std::vector<std::uint32_t> values;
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
