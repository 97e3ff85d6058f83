#include "esym/input.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "esym/error.hpp"
#include "esym/huge_pages.hpp"
#include "esym/mod.hpp"
#include "esym/parallel.hpp"

namespace esym {

namespace {

// The read buffer starts small, for the many small inputs, and grows to
// kBlockSize when there is more to read.
constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kQuoteLimit = 32;
// Room for values is made ready in batches that double from this many, so a
// large n with little input behind it costs little memory.
constexpr std::size_t kFirstBatch = std::size_t{1} << 16;

// The whitespace that scanf's %d skips.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The signed value of a sign and a magnitude, when it fits in 32 bits.
bool fits_int32(bool negative, std::uint64_t magnitude, std::int32_t& value) {
  if (magnitude > (std::uint64_t{1} << 31) - (negative ? 0 : 1)) return false;
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
  return true;
}

// Accepts an optional sign and decimal digits, fed in pieces, and tells whether
// they form an integer within the 32-bit signed range. Leading zeros may be as
// many as they like; only significant digits count against the range.
class IntegerParser {
 public:
  void feed(std::string_view bytes) {
    for (char c : bytes) {
      if (seen_++ == 0 && (c == '+' || c == '-')) {
        negative_ = c == '-';
      } else if (c >= '0' && c <= '9') {
        any_digit_ = true;
        if (significant_ > 0 || c != '0') {
          if (++significant_ <= kMaxSignificant) magnitude_ = magnitude_ * 10 + (c - '0');
        }
      } else {
        malformed_ = true;
      }
    }
  }

  // Whether the bytes so far make the token no integer in range, whatever follows.
  bool refused() const { return malformed_ || significant_ > kMaxSignificant; }

  void finish(Token& token) const {
    if (malformed_ || !any_digit_) {
      token.kind = Token::Kind::kNotInteger;
    } else if (significant_ > kMaxSignificant || !fits_int32(negative_, magnitude_, token.value)) {
      token.kind = Token::Kind::kOutOfRange;
    } else {
      token.kind = Token::Kind::kInteger;
    }
  }

 private:
  static constexpr int kMaxSignificant = 10;  // 2^31 has 10 digits
  std::size_t seen_ = 0;
  bool negative_ = false;
  bool any_digit_ = false;
  bool malformed_ = false;
  int significant_ = 0;
  std::uint64_t magnitude_ = 0;
};

// The floor residue of a 32-bit value, without a division.
std::uint32_t residue_of(std::int32_t value) {
  std::int64_t r = value < 0 ? std::int64_t{value} + 3 * std::int64_t{MOD} : value;  // [0, 3p)
  if (r >= MOD) r -= MOD;
  if (r >= MOD) r -= MOD;
  return static_cast<std::uint32_t>(r);
}

std::string on_line(const Token& token) { return "line " + std::to_string(token.line) + ": "; }

// The token's value, or an error that calls it `what`.
std::int32_t integer(const Token& token, const std::string& what) {
  switch (token.kind) {
    case Token::Kind::kInteger:
      return token.value;
    case Token::Kind::kNotInteger:
      throw Error(on_line(token) + what + " is not an integer: " + token.quoted());
    case Token::Kind::kOutOfRange:
      break;
  }
  throw Error(on_line(token) + what + " is outside the 32-bit signed range: " + token.quoted());
}

}  // namespace

std::string Token::quoted() const {
  std::string out = "'";
  for (char c : head.substr(0, kQuoteLimit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  if (length > kQuoteLimit) out += "...";
  return out + "'";
}

Tokenizer::Tokenizer(Source& source) : source_(source), buffer_(kFirstBlockSize) {}

bool Tokenizer::refill() {
  if (at_end_) return false;
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (read_once_ && buffer_.size() < kBlockSize)
    buffer_.resize(std::min(4 * buffer_.size(), kBlockSize));
  read_once_ = true;
  pieces_refused_ = false;
  const std::size_t got = source_.read(std::span(buffer_).subspan(end_));
  at_end_ = got == 0;
  end_ += got;
  return !at_end_;
}

bool Tokenizer::skip_whitespace() {
  for (;;) {
    for (; pos_ < end_; ++pos_) {
      const char c = buffer_[pos_];
      if (!is_space(c)) return true;
      if (c == '\n') ++line_;
    }
    if (!refill()) return false;
  }
}

bool Tokenizer::next(Token& token, bool unwanted) {
  if (!skip_whitespace()) return false;
  token.line = line_;
  token.length = 0;
  IntegerParser parser;
  bool long_token = false;
  std::size_t scan = pos_;
  for (;;) {
    while (scan < end_ && !is_space(buffer_[scan])) ++scan;
    if (scan < end_ || at_end_) break;
    if (pos_ > 0 || end_ < buffer_.size()) {
      // The token may go on past what is buffered: move it to the front and read on.
      const std::size_t offset = scan - pos_;
      const bool more = refill();
      scan = pos_ + offset;
      if (!more) break;
      continue;
    }
    // The token fills the whole buffer: take in this block and stream on.
    if (!long_token) long_head_.assign(buffer_.data(), kQuoteLimit);
    long_token = true;
    parser.feed(std::string_view(buffer_.data() + pos_, end_ - pos_));
    token.length += end_ - pos_;
    pos_ = scan = end_;
    // A token already refused is not read to its end, which may never come;
    // it is judged by what it has shown, the rest left unread.
    if (unwanted || parser.refused() || !refill()) break;
    scan = pos_;
  }
  const std::string_view tail(buffer_.data() + pos_, scan - pos_);
  parser.feed(tail);
  parser.finish(token);
  token.length += tail.size();
  token.head = long_token ? std::string_view(long_head_) : tail;
  pos_ = scan;
  return true;
}

namespace {

// The value of the 8 decimal digits in `chunk`, the first digit in the lowest
// byte, by multiplying neighbouring digits, pairs and quads together in SWAR.
constexpr std::uint64_t eight_digits(std::uint64_t chunk) {
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
  return (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
}
static_assert(eight_digits(0x0807060504030201ULL) == 12345678);

static_assert(std::endian::native == std::endian::little,
              "the digit tricks read bytes little-endian");

std::uint64_t load_8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;  // little-endian: p[0] in the lowest byte
}

// The top bit of each byte of x that is not a decimal digit. Exact up to the
// first such byte, which is all the callers look at: borrows and carries
// between bytes only travel upward, past it.
constexpr std::uint64_t non_digits(std::uint64_t x) {
  // A byte b is a digit iff b - '0' is in [0, 10): b - '0' has its top bit
  // clear (no borrow, b < 128 + '0'), so does b - '0' + 118 (b - '0' < 10),
  // and so does b itself (ASCII).
  const std::uint64_t shifted = x - 0x3030303030303030ULL;
  return (shifted | (shifted + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
}

// The value of the first `count` (0 to 2) digits of `digits`, whose bytes
// hold digit values, the first in the lowest byte.
constexpr std::uint64_t leading_digits(std::uint64_t digits, std::size_t count) {
  const std::uint64_t first = digits & 0xFF, second = (digits >> 8) & 0xFF;
  return count == 0 ? 0 : count == 1 ? first : first * 10 + second;
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100};

// A sign and 16 bytes of digits read 8 at a time: from a token that starts
// at least this far before the end of the buffer, every load is in bounds.
constexpr std::size_t kLookahead = 17;

// What a run of plain integers read, and where it stopped.
struct Run {
  const char* stop;       // at the first token not taken, or `end`
  std::size_t count = 0;  // values written
  std::size_t lines = 0;  // newlines passed
};

// Reads tokens starting before `end` while they are plain integers in range
// followed by whitespace, writing their floor residues to out, at most max.
// kLookahead bytes must be readable from every token start before `end`.
Run plain_run(const char* p, const char* end, std::uint32_t* out, std::size_t max) {
  Run run;
  for (; run.count < max; ++run.count) {
    while (p < end && is_space(*p)) run.lines += *p++ == '\n';
    if (p >= end) break;
    const bool negative = *p == '-';
    const char* digits = p + (negative || *p == '+');
    const std::uint64_t low = load_8(digits), low_values = low - 0x3030303030303030ULL;
    const std::uint64_t low_mask = non_digits(low);
    std::size_t length;
    std::uint64_t magnitude;
    if (low_mask != 0) {
      length = static_cast<std::size_t>(__builtin_ctzll(low_mask)) / 8;  // 0 .. 7 digits
      if (length == 0) break;
      // Shift the digits to the top; the zero bytes below them count as leading zeros.
      magnitude = eight_digits(low_values << (64 - 8 * length));
    } else {
      const std::uint64_t high = load_8(digits + 8), high_mask = non_digits(high);
      const std::size_t extra =
          high_mask == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(high_mask)) / 8;
      if (extra > 2) break;  // more than 10 digits: let next() judge them
      length = 8 + extra;
      magnitude = eight_digits(low_values) * kPowersOfTen[extra] +
                  leading_digits(high - 0x3030303030303030ULL, extra);
    }
    std::int32_t value;
    if (!is_space(digits[length]) || !fits_int32(negative, magnitude, value)) break;
    out[run.count] = residue_of(value);
    run.lines += digits[length] == '\n';
    p = digits + length + 1;
  }
  run.stop = p;
  return run;
}

}  // namespace

std::size_t Tokenizer::plain_values(std::span<std::uint32_t> out) {
  if (end_ - pos_ < kLookahead) return 0;
  const char* const data = buffer_.data();
  const char* const end = data + end_ - kLookahead + 1;
  if (!pieces_refused_ && parallel::threads() > 1 &&
      end - (data + pos_) >= static_cast<std::ptrdiff_t>(kParallelFrom)) {
    const std::optional<std::size_t> count = plain_values_in_pieces(out, end);
    if (!count.has_value())
      pieces_refused_ = true;  // until more is read
    else if (*count > 0)
      return *count;
    // With no room for a whole piece, the rest of out is filled below.
  }
  const Run run = plain_run(data + pos_, end, out.data(), out.size());
  pos_ = static_cast<std::size_t>(run.stop - data);
  line_ += run.lines;
  return run.count;
}

std::optional<std::size_t> Tokenizer::plain_values_in_pieces(std::span<std::uint32_t> out,
                                                             const char* end) {
  // Pieces end just after whitespace, so that no token straddles two.
  const char* const begin = buffer_.data() + pos_;
  const char* cut = end;
  while (cut > begin && !is_space(cut[-1])) --cut;
  const std::size_t pieces =
      std::min(parallel::threads(), static_cast<std::size_t>(cut - begin) / kPieceBytes + 1);
  std::vector<const char*> bounds(pieces + 1, begin);
  bounds[pieces] = cut;
  for (std::size_t i = 1; i < pieces; ++i) {
    const char* b = std::max(bounds[i - 1], begin + (cut - begin) * static_cast<std::ptrdiff_t>(i) /
                                                        static_cast<std::ptrdiff_t>(pieces));
    while (b > begin && b < cut && !is_space(b[-1])) ++b;
    bounds[i] = b;
  }
  // A token takes two bytes at least, its separator included. (Memory is
  // found here, where running out of it can be reported, not in the threads.)
  piece_values_.resize(pieces);
  for (std::size_t i = 0; i < pieces; ++i)
    piece_values_[i].resize(static_cast<std::size_t>(bounds[i + 1] - bounds[i]) / 2 + 1);
  std::vector<Run> runs(pieces);
  parallel::for_each(pieces, [&](std::size_t i, std::size_t) {
    runs[i] = plain_run(bounds[i], bounds[i + 1], piece_values_[i].data(), piece_values_[i].size());
  });
  // Only a block of nothing but plain integers is taken here; anything else
  // is read again one token at a time. Of the pieces, those that fit in out
  // are taken, whole and in order.
  for (std::size_t i = 0; i < pieces; ++i)
    if (runs[i].stop != bounds[i + 1]) return std::nullopt;
  std::vector<std::size_t> offsets(pieces + 1, 0);
  std::size_t taken = 0, lines = 0;
  for (; taken < pieces && offsets[taken] + runs[taken].count <= out.size(); ++taken) {
    offsets[taken + 1] = offsets[taken] + runs[taken].count;
    lines += runs[taken].lines;
  }
  parallel::for_each(taken, [&](std::size_t i, std::size_t) {
    std::copy_n(piece_values_[i].begin(), runs[i].count,
                out.begin() + static_cast<std::ptrdiff_t>(offsets[i]));
  });
  pos_ = static_cast<std::size_t>(bounds[taken] - buffer_.data());
  line_ += lines;
  return offsets[taken];
}

Input read_input(Source& source) {
  Tokenizer tokens(source);
  Token token;
  Input input;
  if (!tokens.next(token)) throw Error("the input is empty: expected n and k");
  input.n = integer(token, "n");
  if (input.n < 1)
    throw Error(on_line(token) + "n must be at least 1, found " + std::to_string(input.n));
  if (input.n > kMaxCount)
    throw Error(on_line(token) + "n must be at most " + std::to_string(kMaxCount) + ", found " +
                std::to_string(input.n));
  if (!tokens.next(token)) throw Error("the input ends after n: expected k");
  input.k = integer(token, "k");

  const auto n = static_cast<std::size_t>(input.n);
  // values[0, count) are read. The vector's capacity is only address space
  // until values land on it: the power of two the product tree will want.
  std::vector<std::uint32_t>& values = input.values;
  values.reserve(std::bit_ceil(n));
  advise_huge_pages(values.data(), values.capacity() * sizeof(std::uint32_t));
  std::size_t count = 0;
  while (count < n) {
    if (count == values.size())
      values.resize(std::min(std::bit_ceil(n), std::max(kFirstBatch, 2 * count)));
    const std::size_t got =
        tokens.plain_values(std::span(values).subspan(count, std::min(n, values.size()) - count));
    count += got;
    if (got > 0) continue;
    // Anything unusual, and the token at the end of each block, come this way.
    if (!tokens.next(token))
      throw Error("the input ends after " + std::to_string(count) + " of " + std::to_string(n) +
                  " values");
    values[count] = residue_of(integer(token, "value " + std::to_string(count + 1)));
    ++count;
  }
  values.resize(n);
  if (tokens.next(token, /*unwanted=*/true))
    throw Error(on_line(token) + "unexpected " + token.quoted() + " after the last of the " +
                std::to_string(n) + " values");
  return input;
}

}  // namespace esym
