#include "esym/reader/input.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "esym/arith/mod.hpp"
#include "esym/error.hpp"
#include "esym/isa/isa.hpp"
#include "esym/reader/fast_path.hpp"
#include "esym/reader/swar.hpp"
#include "esym/runtime/huge_pages.hpp"
#include "esym/runtime/parallel.hpp"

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
// Room is faulted in on the threads in steps of a huge page.
constexpr std::size_t kFaultInStep = std::size_t{1} << 21;

using reader::fits_int32;
using reader::kLookahead;
using reader::residue_of;
using reader::Run;
using swar::is_space;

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

// Maps the pages of [from, to) in, resident, their contents unchanged:
// writable, or readable only. From the start of from's page, as madvise()
// wants. A hint: does nothing where the system cannot.
enum class Access { kRead, kWrite };
void map_in(const char* from, const char* to, Access access) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const char* const start = from - reinterpret_cast<std::uintptr_t>(from) % page;
  if (from < to)
    ::madvise(const_cast<char*>(start), static_cast<std::size_t>(to - start),
              access == Access::kWrite ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
#else
  (void)from;
  (void)to;
  (void)access;
#endif
}

// How many steps of kFaultInStep cover [from, to); map_in() of step i.
std::size_t steps_over(const char* from, const char* to) {
  return from < to ? (static_cast<std::size_t>(to - from) + kFaultInStep - 1) / kFaultInStep : 0;
}
void map_in_step(const char* from, const char* to, std::size_t i, Access access) {
  const char* const start = from + i * kFaultInStep;
  map_in(start, std::min(to, start + kFaultInStep), access);
}

// [from, to) made resident and writable on the threads: the kernel clears
// each new page as it is first touched, the most of what making room costs,
// so a new batch's pages are touched here, side by side, before any piece
// writes there.
void fault_in(char* from, char* to) {
  const std::size_t steps = steps_over(from, to);
  if (parallel::threads() == 1 || steps < 2) return;
  parallel::for_each(steps,
                     [&](std::size_t i, std::size_t) { map_in_step(from, to, i, Access::kWrite); });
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

Tokenizer::Tokenizer(Source& source) : source_(source) {
  const std::string_view whole = source_.in_place();
  if (!whole.empty()) {
    data_ = whole.data();
    end_ = whole.size();
    in_place_ = true;
  } else {
    buffer_.resize(kFirstBlockSize);
    data_ = buffer_.data();
  }
}

bool Tokenizer::refill() {
  if (at_end_) return false;
  const std::size_t unread = end_ - pos_;
  if (in_place_) {
    // Past the bytes in place: what is left of them moves to the buffer,
    // and reading goes on after them.
    buffer_.resize(unread + kFirstBlockSize);
    std::memcpy(buffer_.data(), data_ + pos_, unread);
    source_.done_before(end_);
    in_place_ = false;
  } else {
    std::memmove(buffer_.data(), data_ + pos_, unread);
    if (read_once_ && buffer_.size() < kBlockSize)
      buffer_.resize(std::min(4 * buffer_.size(), kBlockSize));
  }
  data_ = buffer_.data();
  end_ = unread;
  pos_ = 0;
  read_once_ = true;
  pieces_refused_before_ = 0;
  const std::size_t got = source_.read(std::span(buffer_).subspan(end_));
  at_end_ = got == 0;
  end_ += got;
  return !at_end_;
}

bool Tokenizer::skip_whitespace() {
  for (;;) {
    for (; pos_ < end_; ++pos_) {
      const char c = data_[pos_];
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
  // Takes in the token's bytes up to `until`, of a token too long to hold.
  const auto take_in = [&](std::size_t until) {
    if (!long_token) long_head_.assign(data_ + pos_, kQuoteLimit);
    long_token = true;
    parser.feed(std::string_view(data_ + pos_, until - pos_));
    token.length += until - pos_;
    pos_ = scan = until;
  };
  for (;;) {
    // In place, a token is looked at a block at a time too, so that a huge
    // one is refused by its first block and never copied to the buffer whole.
    const std::size_t limit = in_place_ ? std::min(end_, pos_ + kBlockSize) : end_;
    while (scan < limit && !is_space(data_[scan])) ++scan;
    if (scan < limit || at_end_) break;
    if (scan < end_) {
      // A block of the token in place: take it in and go on in place.
      take_in(scan);
      source_.done_before(pos_);
      if (unwanted || parser.refused()) break;
      continue;
    }
    if (in_place_ || pos_ > 0 || end_ < buffer_.size()) {
      // The token may go on past what is buffered: move it to the front and read on.
      const std::size_t offset = scan - pos_;
      const bool more = refill();
      scan = pos_ + offset;
      if (!more) break;
      continue;
    }
    // The token fills the whole buffer: take in this block and stream on.
    take_in(end_);
    // A token already refused is not read to its end, which may never come;
    // it is judged by what it has shown, the rest left unread.
    if (unwanted || parser.refused()) break;
    // Nothing of the token is left unread, even at the end of the input,
    // where the buffer still holds the block just taken in.
    const bool more = refill();
    scan = pos_;
    if (!more) break;
  }
  const std::string_view tail(data_ + pos_, scan - pos_);
  parser.feed(tail);
  parser.finish(token);
  token.length += tail.size();
  token.head = long_token ? std::string_view(long_head_) : tail;
  pos_ = scan;
  return true;
}

namespace reader {

const PlainRunKernels& plain_run_kernels() {
  switch (isa::active()) {
#if ESYM_X86_KERNELS
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
    case Isa::kAvx512:
      return kAvx2PlainRun;
#endif
    default:
      return kPortablePlainRun;
  }
}

}  // namespace reader

std::size_t Tokenizer::plain_values(std::span<std::uint32_t> out, RoomAhead* ahead,
                                    std::uint64_t fold) {
  if (end_ - pos_ < kLookahead) return 0;
  const std::size_t threads = parallel::threads();
  const char* const begin = data_ + pos_;
  // In place, the input is taken a window at a time, so that the pages
  // behind it can be given back as it goes.
  std::size_t window = std::min(end_ - pos_ - (kLookahead - 1), threads * kWindowPerThread);
  // Pieces are taken whole: a window of the tokens that fit in out, and one
  // more per piece. A token takes two bytes at least, a separator included,
  // and as many as the tokens read so far took on average, rounded up: a
  // window cut by the least would read the last values in windows that
  // shrink by a factor of five for numbers of nine digits. A window cut by
  // the average may hold more tokens than fit, whose pieces are then left
  // for the next call.
  const std::size_t pieces = kPiecesPerThread * threads;
  const std::size_t token_bytes = std::max<std::size_t>(
      2, plain_count_ > 0 ? (plain_bytes_ + plain_count_ - 1) / plain_count_ : 0);
  const std::size_t fits = out.size() > pieces ? token_bytes * (out.size() - pieces) : 0;
  if (threads > 1 && window > fits) window = std::max(fits, std::min(window, kParallelFrom - 1));
  const char* const end = begin + window;
  const std::size_t start = pos_;
  const auto read = [&](std::size_t count) {
    plain_bytes_ += pos_ - start;
    plain_count_ += count;
    return count;
  };
  if (pos_ >= pieces_refused_before_ && threads > 1 && window >= kParallelFrom) {
    const std::optional<std::size_t> count = plain_values_in_pieces(out, end, ahead, fold);
    if (!count.has_value())
      pieces_refused_before_ = pos_ + window;  // this window goes a token at a time
    else if (*count > 0)
      return read(*count);
    // With no room for a whole piece, the rest of out is filled below.
  } else if (in_place_) {
    source_.done_before(pos_);
  }
  const Run run =
      reader::plain_run_kernels().plain_run(data_ + pos_, end, out.data(), out.size(), fold);
  pos_ = static_cast<std::size_t>(run.stop - data_);
  line_ += run.lines;
  return read(run.count);
}

std::size_t Tokenizer::room_wanted() const {
  const std::size_t threads = parallel::threads();
  if (threads == 1) return 0;
  return std::min(end_ - pos_, threads * kWindowPerThread) / 2 + kPiecesPerThread * threads;
}

std::optional<std::size_t> Tokenizer::plain_values_in_pieces(std::span<std::uint32_t> out,
                                                             const char* end, RoomAhead* ahead,
                                                             std::uint64_t fold) {
  // Pieces end just after whitespace, so that no token straddles two. Each
  // piece finds its own bounds, so that the thread reading it is the one
  // that faults its pages in.
  const char* const begin = data_ + pos_;
  const char* cut = end;
  while (cut > begin && !is_space(cut[-1])) --cut;
  const std::size_t pieces = std::min(kPiecesPerThread * parallel::threads(),
                                      static_cast<std::size_t>(cut - begin) / kPieceBytes + 1);
  const auto bound = [&](std::size_t i) {
    if (i == 0 || i == pieces) return i == 0 ? begin : cut;
    const char* b = begin + (cut - begin) * static_cast<std::ptrdiff_t>(i) /
                                static_cast<std::ptrdiff_t>(pieces);
    while (b > begin && b < cut && !is_space(b[-1])) ++b;
    return b;
  };
  // Each piece counts its tokens, waits for the counts of the pieces before
  // it (handed out earlier, so counting already, and never waiting
  // themselves) and reads its values straight into their place in out, if
  // they fit there.
  constexpr std::size_t kNotCounted = std::numeric_limits<std::size_t>::max();
  std::vector<std::atomic<std::size_t>> counts(pieces);
  for (auto& count : counts) count.store(kNotCounted, std::memory_order_relaxed);
  std::vector<Run> runs(pieces, Run{nullptr});
  std::vector<const char*> ends(pieces);
  const reader::PlainRunKernels& kernels = reader::plain_run_kernels();
  const reader::PlainRun plain_run = kernels.plain_run;
  const reader::TokenCount token_count = kernels.token_count;
  // Before the pieces, in tasks of their own: the input behind them is
  // given back; a step of the room ahead per thread is made resident; and
  // the input in place is mapped in up to the end of the next window, a
  // step a task (faulted in by the pieces a few pages at a time, it kept
  // the threads queueing for the lock of the page table they shared). Each
  // takes longer than a piece (a step of room is a fresh 2 MB page for the
  // kernel to clear), so they go first, and the threads that take none
  // read pieces meanwhile.
  const std::size_t give_backs = in_place_ ? 1 : 0;
  const std::size_t done = pos_;
  char* const ahead_from = ahead != nullptr ? ahead->begin : nullptr;
  const std::size_t steps =
      ahead != nullptr ? std::min(parallel::threads(), steps_over(ahead->begin, ahead->end)) : 0;
  const char* map_from = begin;
  const char* map_to = begin;
  if (in_place_) {
    if (mapped_until_ != nullptr) map_from = std::max(map_from, mapped_until_);
    map_to = std::min(data_ + end_, cut + (cut - begin));
  }
  const std::size_t map_steps = steps_over(map_from, map_to);
  parallel::for_each(give_backs + steps + map_steps + pieces, [&](std::size_t task, std::size_t) {
    if (task < give_backs) return source_.done_before(done);
    if (task < give_backs + steps)
      return map_in_step(ahead_from, ahead->end, task - give_backs, Access::kWrite);
    if (task < give_backs + steps + map_steps)
      return map_in_step(map_from, map_to, task - give_backs - steps, Access::kRead);
    const std::size_t i = task - give_backs - steps - map_steps;
    const char* const first = bound(i);
    const char* const last = ends[i] = bound(i + 1);
    const std::size_t count = token_count(first, last);
    counts[i].store(count, std::memory_order_release);
    std::size_t offset = 0;
    for (std::size_t j = 0; j < i; ++j) {
      // A short wait, spent awake: a thread put to sleep here wakes up so
      // late that the others read its share.
      std::size_t before;
      while ((before = counts[j].load(std::memory_order_acquire)) == kNotCounted)
        std::this_thread::yield();
      offset += before;
    }
    if (offset + count > out.size()) return;  // left for the next call
    // plain_run() writes at most one value per token, so never past its own.
    Run run = plain_run(first, last, out.data() + offset, count, fold);
    if (run.count == count) {
      // Every token was read: what is left is whitespace.
      run.lines += reader::newlines(run.stop, last);
      run.stop = last;
    }
    runs[i] = run;
  });
  if (steps > 0) ahead->begin = std::min(ahead->end, ahead_from + steps * kFaultInStep);
  if (map_steps > 0) mapped_until_ = map_to;
  // Only a window of nothing but plain integers is taken here; anything else
  // is read again one token at a time. Of the pieces, those that fit in out
  // are taken, whole and in order.
  std::size_t taken = 0, values = 0, lines = 0;
  for (; taken < pieces && runs[taken].stop != nullptr; ++taken) {
    if (runs[taken].stop != ends[taken]) return std::nullopt;
    values += runs[taken].count;
    lines += runs[taken].lines;
  }
  if (taken > 0) pos_ = static_cast<std::size_t>(ends[taken - 1] - data_);
  line_ += lines;
  return values;
}

std::size_t Tokenizer::bytes_bound() const {
  // The buffer holds at most a block and the unread bytes carried over, a
  // token's worth. On several threads, a window is cut into pieces, whose
  // values go straight to the caller's buffer; a window is what is in
  // place, or else what the buffer holds.
  const std::size_t buffer = 2 * kBlockSize;
  const std::size_t threads = parallel::threads();
  if (threads == 1) return buffer;
  const std::size_t window = in_place_ ? threads * kWindowPerThread : kBlockSize;
  const std::size_t pieces = std::min(kPiecesPerThread * threads, window / kPieceBytes + 1);
  return buffer +
         pieces * (sizeof(std::atomic<std::size_t>) + sizeof(Run) + 2 * sizeof(const char*));
}

Header InputReader::header() {
  Token token;
  if (!tokens_.next(token)) throw Error("the input is empty: expected n and k");
  // Every token is held to the 32-bit range, which is n's whole range up to
  // kMaxCount: only its lower end needs a check.
  static_assert(kMaxCount == std::numeric_limits<std::int32_t>::max());
  header_.n = integer(token, "n");
  header_.line = token.line;
  if (header_.n < 1)
    throw Error(on_line(token) + "n must be at least 1, found " + std::to_string(header_.n));
  if (!tokens_.next(token)) throw Error("the input ends after n: expected k");
  header_.k = integer(token, "k");
  return header_;
}

Residues InputReader::values(std::size_t capacity, std::uint64_t fold) {
  const auto n = static_cast<std::size_t>(header_.n);
  // values[0, count) are read. The vector's capacity is only address space
  // until values land on it.
  Residues values;
  values.reserve(std::max(n, capacity));
  advise_huge_pages(values.data(), values.capacity() * sizeof(std::uint32_t));
  // The next batch is made resident on the threads while they read, as far
  // as they get, and the rest just before it is used. Growing the vector
  // clears nothing (Residues).
  char* const base = reinterpret_cast<char*>(values.data());
  const auto at = [&](std::size_t words) { return base + sizeof(std::uint32_t) * words; };
  Tokenizer::RoomAhead ahead{base, base};
  Token token;
  std::size_t count = 0;
  while (count < n) {
    const std::size_t room = std::min(n, count + tokens_.room_wanted());
    if (count == values.size() || values.size() < room) {
      // Never past n: the product clears the rest itself, as it needs it.
      const std::size_t size = std::min(n, std::max({kFirstBatch, 2 * count, room}));
      fault_in(std::max(ahead.begin, at(values.size())), at(size));
      values.resize(size);
    }
    ahead.begin = std::max(ahead.begin, at(values.size()));
    ahead.end = at(std::min(n, 2 * values.size()));
    const std::size_t got = tokens_.plain_values(
        std::span(values).subspan(count, std::min(n, values.size()) - count), &ahead, fold);
    count += got;
    if (got > 0) continue;
    // Anything unusual, and the token at the end of each block, come this way.
    if (!tokens_.next(token))
      throw Error("the input ends after " + std::to_string(count) + " of " + std::to_string(n) +
                  " values");
    values[count] = residue_of(integer(token, "value " + std::to_string(count + 1)), fold);
    ++count;
  }
  values.resize(n);
  if (tokens_.next(token, /*unwanted=*/true))
    throw Error(on_line(token) + "unexpected " + token.quoted() + " after the last of the " +
                std::to_string(n) + " values");
  return values;
}

Input read_input(Source& source) {
  InputReader reader(source);
  const Header header = reader.header();
  return {header.n, header.k, reader.values(0)};
}

}  // namespace esym
