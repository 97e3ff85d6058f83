// The reader's fast path: runs of plain integers read from bit masks of the
// bytes' classes. What its builds share is here; the path itself is written
// once in kernels/plain_run.hpp and built for each instruction set in
// targets/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "esym/arith/mod.hpp"
#include "esym/reader/swar.hpp"

namespace esym::reader {

// The signed value of a sign and a magnitude, when it fits in 32 bits.
[[gnu::always_inline]] inline bool fits_int32(bool negative, std::uint64_t magnitude,
                                              std::int32_t& value) {
  if (magnitude > (std::uint64_t{1} << 31) - (negative ? 0 : 1)) return false;
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
  return true;
}

// What the reader reduces the values modulo: MOD, or 2^32, which keeps each
// value's own 32 bits for a caller that reduces them modulo something else.
// Either is at least 2^31 / 3, so that three subtractions reach a residue.
inline constexpr std::uint64_t kKeepBits = std::uint64_t{1} << 32;

// The floor residue of a 32-bit value modulo `fold` (MOD or kKeepBits),
// without a division.
[[gnu::always_inline]] inline std::uint32_t residue_of(std::int32_t value, std::uint64_t fold) {
  const auto f = static_cast<std::int64_t>(fold);
  std::int64_t r = value < 0 ? std::int64_t{value} + 3 * f : value;  // [0, 3 fold)
  if (r >= f) r -= f;
  if (r >= f) r -= f;
  return static_cast<std::uint32_t>(r);
}

// A sign and 16 bytes of digits: from a token that starts at least this far
// before the end of the buffer, every load of the fast path is in bounds.
constexpr std::size_t kLookahead = 17;

// What a run of plain integers read, and where it stopped.
struct Run {
  const char* stop;       // at the first token not taken, or `end`
  std::size_t count = 0;  // values written
  std::size_t lines = 0;  // newlines passed
};

[[gnu::always_inline]] inline std::size_t newlines(const char* begin, const char* end) {
  std::size_t count = 0;
  for (; begin < end; ++begin) count += *begin == '\n';
  return count;
}

// Whether a block can have its tokens read without looking at each byte:
// room for a block's tokens (at most one per two bytes) ...
constexpr std::size_t kTokensPerBlock = 32;
// ... and the block after it readable in full, for the tokens that cross
// into it, with kLookahead bytes readable past `end`.
constexpr std::size_t kFastBlockRoom = 128 - (kLookahead - 1);

// Reads the tokens that start at the set bits of `starts`, 8 at most, in the
// 64 bytes at `block`, where the bytes up to block + 73 are nothing but
// digits and whitespace. Writes their residues to out[0, 8), junk past their
// count, and returns true; or false, with out[0, 8) junk, if one of them has
// more than 9 digits (or, it may be, the token after them). Bytes up to
// block + 80 must be readable. Residues are modulo fold (see residue_of).
using EightTokens = bool (*)(const char* block, std::uint64_t starts, std::uint32_t* out,
                             std::uint64_t fold);

using PlainRun = Run (*)(const char* p, const char* end, std::uint32_t* out, std::size_t max,
                         std::uint64_t fold);
using TokenCount = std::size_t (*)(const char* p, const char* end);

// One build of the fast path (kernels/plain_run.hpp), for one instruction set.
struct PlainRunKernels {
  PlainRun plain_run;
  TokenCount token_count;
  swar::Classes (*classify)(const char* p);  // the 64-byte classifier it is built on
};
// Built for any processor (SSE2 on x86-64), and with AVX2, BMI and BMI2.
extern const PlainRunKernels kPortablePlainRun;
extern const PlainRunKernels kAvx2PlainRun;

// The build for the kernels in use (isa::active()): AVX2 for the avx2,
// avx2-shoup and avx512 kernels, else the portable one. Call it outside loop
// bodies: the first call may set up the choice.
const PlainRunKernels& plain_run_kernels();

}  // namespace esym::reader
