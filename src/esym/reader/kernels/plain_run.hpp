// The reader's fast path, written once over the function that classifies 64
// bytes, and built for each instruction set by a file of reader/targets/,
// inside its target region.
#pragma once
#ifndef ESYM_TARGET_REGION
#error "the fast path is included by a file of reader/targets/, inside its target region"
#endif

namespace esym::reader::ESYM_TARGET {

// Reads tokens starting before `end` while they are plain integers in range
// followed by whitespace, writing their floor residues modulo fold (MOD or
// kKeepBits) to out, at most max
// (out[count, max) may be left with junk).
// p is at whitespace or at the start of a token, and kLookahead bytes must be
// readable from every token start before `end`.
//
// The bytes are classified 64 at a time (whitespace, newline, other), so that
// finding a token does not wait for the length of the one before. In a block
// of nothing but digits and whitespace, tokens of up to 9 digits need no
// further checks: they cannot leave the 32-bit range. Anything else in a
// block is read a token at a time, each checked on its own. kEight, where
// there is one, takes a block of 8 tokens or fewer in one go, without a
// branch per token.
template <swar::Classes (*kClassify)(const char*), EightTokens kEight = nullptr>
[[gnu::always_inline]] inline Run plain_run(const char* p, const char* end, std::uint32_t* out,
                                            std::size_t max, std::uint64_t fold) {
  Run run;
  const char* next = p;     // lines are counted up to here
  std::uint64_t carry = 1;  // whether the byte before the block is whitespace

  // Takes the token at `token` if it is a plain integer in range followed by
  // whitespace; false, with the lines counted up to it, if not.
  const auto take = [&](const char* token) {
    const bool negative = *token == '-';
    const char* const digits = token + (negative || *token == '+');
    const std::uint64_t low = swar::non_digits(swar::load_8(digits));
    const std::uint64_t high = swar::non_digits(swar::load_8(digits + 8)) | std::uint64_t{1} << 63;
    const auto length =
        static_cast<std::size_t>(low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high)) /
        8;
    std::int32_t value;
    if (token != next) run.lines += newlines(next, token);
    next = token;
    if (length - 1 >= 10 || !swar::is_space(digits[length]) ||
        !fits_int32(negative, swar::up_to_ten_digits(digits, length), value))
      return false;
    out[run.count++] = residue_of(value, fold);
    run.lines += digits[length] == '\n';
    next = digits + length + 1;
    return true;
  };

  const char* block = p;
  swar::Classes ahead;
  if (end - block >= static_cast<std::ptrdiff_t>(kFastBlockRoom)) ahead = kClassify(block);
  for (; end - block >= static_cast<std::ptrdiff_t>(kFastBlockRoom) &&
         max - run.count >= kTokensPerBlock;
       block += 64) {
    const swar::Classes here = ahead;
    ahead = kClassify(block + 64);
    std::uint64_t starts = ~here.spaces & (here.spaces << 1 | carry);
    carry = here.spaces >> 63;
    // The fast tokens are at most 9 digits, so at most 8 of them lie ahead,
    // and the whitespace after them.
    if (here.others == 0 && (ahead.others & 0x1FF) == 0) {
      // Newlines before `next` were counted with the tokens that ended there;
      // after a block read a token at a time, those between it and this
      // block were not.
      const std::ptrdiff_t counted = next - block;
      if (counted < 0) run.lines += newlines(next, block);
      run.lines += static_cast<std::size_t>(
          swar::count_bits(counted > 0 ? here.newlines >> counted << counted : here.newlines));
      next = block + 64;
      if constexpr (kEight != nullptr) {
        const auto tokens = static_cast<std::size_t>(swar::count_bits(starts));
        if (tokens <= 8 && kEight(block, starts, out + run.count, fold)) {
          run.count += tokens;
          continue;
        }
      }
      for (; starts != 0; starts &= starts - 1) {
        const int start = std::countr_zero(starts);
        const char* const token = block + start;
        // Whitespace bits from the token on, this block's and then the next's.
        const std::uint64_t after = here.spaces >> start | (ahead.spaces << 1) << (63 - start);
        const auto length = static_cast<std::size_t>(std::countr_zero(after));
        if (length > 9) {
          // Too long to be sure of; uncount the newlines from the token on.
          run.lines -= static_cast<std::size_t>(swar::count_bits(here.newlines >> start));
          next = token;
          break;
        }
        const std::uint64_t shift = length >= 8 ? 0 : 64 - 8 * length;
        std::uint64_t value = swar::eight_digits((swar::load_8(token) - swar::kZeros) << shift);
        if (length == 9) value = value * 10 + static_cast<std::uint64_t>(token[8] - '0');
        out[run.count++] = static_cast<std::uint32_t>(value >= fold ? value - fold : value);
      }
    }
    for (; starts != 0; starts &= starts - 1) {
      if (!take(block + std::countr_zero(starts))) {
        run.stop = next;
        return run;
      }
    }
  }
  // The last blocks, with less than kFastBlockRoom before `end`, a token at a time.
  for (; block < end && run.count < max; block += 64) {
    const auto left = static_cast<std::size_t>(end - block);
    char padded[64];
    if (left < 64 + kLookahead - 1) {
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, block, left + kLookahead - 1 < 64 ? left + kLookahead - 1 : 64);
    }
    const std::uint64_t spaces = kClassify(left < 64 + kLookahead - 1 ? padded : block).spaces;
    std::uint64_t starts = ~spaces & (spaces << 1 | carry);
    carry = spaces >> 63;
    if (left < 64) starts &= (std::uint64_t{1} << left) - 1;
    for (; starts != 0 && run.count < max; starts &= starts - 1) {
      if (!take(block + std::countr_zero(starts))) {
        run.stop = next;
        return run;
      }
    }
  }
  if (run.count < max && next < end) {
    run.lines += newlines(next, end);
    next = end;
  }
  run.stop = next;
  return run;
}

// The number of tokens that start in [p, end), p at whitespace or at the
// start of a token: what plain_run() writes there when all of them are plain.
// Reads nothing at or past `end`.
template <swar::Classes (*kClassify)(const char*)>
[[gnu::always_inline]] inline std::size_t token_count(const char* p, const char* end) {
  std::size_t count = 0;
  std::uint64_t carry = 1;  // whether the byte before the block is whitespace
  for (; end - p >= 64; p += 64) {
    const std::uint64_t spaces = kClassify(p).spaces;
    count += static_cast<std::size_t>(swar::count_bits(~spaces & (spaces << 1 | carry)));
    carry = spaces >> 63;
  }
  if (p < end) {
    char padded[64];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, p, static_cast<std::size_t>(end - p));
    const std::uint64_t spaces = kClassify(padded).spaces;
    count += static_cast<std::size_t>(swar::count_bits(~spaces & (spaces << 1 | carry)));
  }
  return count;
}

}  // namespace esym::reader::ESYM_TARGET
