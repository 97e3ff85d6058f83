// Reading the program's input: n, k, then n integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/reader/source.hpp"
#include "esym/runtime/huge_pages.hpp"

namespace esym {

// The largest n: the input's counts are 32-bit signed integers. Memory is the
// limit in practice: whether an n fits is checked once n and k are read.
inline constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

struct Input {
  std::int32_t n = 0;
  std::int32_t k = 0;
  Residues values;  // the n values as residues (floor mod MOD)
};

// The input's first two numbers.
struct Header {
  std::int32_t n = 0;
  std::int32_t k = 0;
  std::size_t line = 0;  // the line n stands on, for messages about it
};

// Reads and checks the whole input, header() then values(): n in [1,
// kMaxCount], k, then exactly n values, each an optional sign and decimal
// digits within the 32-bit signed range, separated by the whitespace
// " \t\n\v\f\r". Throws
// esym::Error naming the offending token and its line, or what is missing.
Input read_input(Source& source);

// One whitespace-separated token of the input.
struct Token {
  enum class Kind { kInteger, kNotInteger, kOutOfRange };
  Kind kind = Kind::kNotInteger;
  std::int32_t value = 0;  // when kind is kInteger
  std::size_t line = 0;    // 1-based line the token stands on
  std::string_view head;   // the token's first bytes (all of it unless very long)
  std::size_t length = 0;  // the token's full length in bytes

  // The token as error messages quote it: at most 32 bytes, unprintable bytes
  // escaped as \xNN, "..." when cut.
  std::string quoted() const;
};

// Splits a byte stream into tokens, reading it in large blocks.
class Tokenizer {
 public:
  explicit Tokenizer(Source& source);
  // The next token, or false at the end of the input. The token's head stays
  // valid until the next call. A token longer than the buffer is cut short
  // once it cannot be an integer in range, or at once when the caller will
  // refuse any token (`unwanted`); its length then counts the bytes read. So
  // a stream of junk that never ends is refused at once.
  bool next(Token& token, bool unwanted = false);
  // Reads tokens into out, as floor residues, while they are plain integers
  // within range that end well inside the buffer, the common case, without
  // the bookkeeping of next(). Stops, having skipped at most whitespace, at
  // anything else; returns how many it read. A long buffer of nothing else is
  // read in pieces on several threads.
  // Memory the caller wants next: made resident on the threads alongside the
  // pieces, [begin, end) advanced past what is done.
  struct RoomAhead {
    char* begin = nullptr;
    char* end = nullptr;
  };
  // Residues are modulo fold: MOD, or kKeepBits for the values' own bits.
  std::size_t plain_values(std::span<std::uint32_t> out, RoomAhead* ahead = nullptr,
                           std::uint64_t fold = MOD);
  // How much room plain_values() wants in out to read the bytes at hand on
  // the threads, whole: a bound on the tokens they hold, or 0 on one thread.
  std::size_t room_wanted() const;
  // A bound on the bytes this tokenizer takes from now on, on the threads
  // there are: its buffer, and what it keeps of each piece read on a thread.
  std::size_t bytes_bound() const;

 private:
  // Buffered bytes from this many on are read in pieces of about kPieceBytes.
  // Bytes of text (about 10 a value), so not parallel::kShortestShare, which
  // counts words. Chosen by bench/esym_parse_only on 16 threads, where
  // halving or doubling both made no difference; see docs/performance.md,
  // reader.
  static constexpr std::size_t kParallelFrom = std::size_t{1} << 18;
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  // A window is cut into up to this many pieces per thread, so that a
  // thread that wakes late still finds some. Chosen by bench/esym_parse_only
  // on n = 2^23 - 1 on 2 and 16 threads; see docs/performance.md, reader.
  static constexpr std::size_t kPiecesPerThread = 16;
  // Input in place is read in windows of this many bytes per thread.
  static constexpr std::size_t kWindowPerThread = std::size_t{1} << 20;
  // plain_values() on the threads, up to `end`; nothing when the buffer
  // holds something else.
  std::optional<std::size_t> plain_values_in_pieces(std::span<std::uint32_t> out, const char* end,
                                                    RoomAhead* ahead, std::uint64_t fold);
  bool refill();  // reads more after the unread bytes; false at the end
  bool skip_whitespace();

  Source& source_;
  std::vector<char> buffer_;
  const char* data_ = nullptr;  // the source's bytes in place, or buffer_
  bool in_place_ = false;       // data_ is the source's, not buffer_
  std::size_t pos_ = 0;         // data_[pos_, end_) is not read yet
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool read_once_ = false;
  // data_ before this holds something plain_values_in_pieces() refused.
  std::size_t pieces_refused_before_ = 0;
  // The input in place is mapped in up to here (plain_values_in_pieces).
  const char* mapped_until_ = nullptr;
  // What plain_values() has read so far, for the bytes a value takes.
  std::size_t plain_bytes_ = 0;
  std::size_t plain_count_ = 0;
  std::size_t line_ = 1;
  std::string long_head_;  // the head of a token longer than the buffer
};

// Reads the input in two steps, so that the caller can decide from n and k,
// before any value is read, whether to go on and what the values are for.
class InputReader {
 public:
  explicit InputReader(Source& source) : tokens_(source) {}
  // n and k, checked; once, first.
  Header header();
  // A bound on the bytes values() takes beside the values.
  std::size_t bytes_bound() const { return tokens_.bytes_bound(); }
  // After header(), the n values as residues (floor mod MOD), checked up to
  // the end of the input, in a vector of at least `capacity` words (what the
  // product will grow it to, so that it need not move), reserved as address
  // space only: memory grows with the values actually read, not with n.
  // With fold = kKeepBits (reader/fast_path.hpp), each value's own 32 bits
  // instead, for a caller that reduces them modulo something else.
  Residues values(std::size_t capacity, std::uint64_t fold = MOD);

 private:
  Tokenizer tokens_;
  Header header_;
};

}  // namespace esym
