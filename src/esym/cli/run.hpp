// The esym program as a function, so that tests and fuzzers drive exactly what
// the executable runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "esym/reader/source.hpp"
#include "esym/runtime/memory.hpp"

namespace esym {

enum ExitStatus : int {
  kExitSuccess = 0,  // the answer (or the help or version text) was written
  kExitFailure = 1,  // bad input, or reading or writing failed
  kExitUsage = 2,    // an argument the program does not take
};

// Runs the program: `args` without the program name, input from `in`, the
// answer line to `out`, at most one error line "esym: ..." to `err`. On a
// failure nothing is written to `out`. Returns the exit status.
int run(std::span<const std::string_view> args, Source& in, std::ostream& out, std::ostream& err);

// What a run on n values takes at its peak, which it checks against this
// process's limits before it reads a value: the largest of reading (the
// values' buffer and `reader_bytes`, the reader's bound), the product of
// which `wanted` coefficients are used, and the output of `lines` lines of
// e_j (0 for the answer), formatted in blocks on the threads; and under an
// address-space limit also what the process maps already (the binary, a
// mapped input file) and a stack for each of `threads` but this one. Modulo
// MOD, or the native transform prime `prime` (native_prime()).
memory::Need run_memory_need(std::size_t n, std::size_t wanted, std::size_t lines,
                             std::size_t reader_bytes, std::size_t threads, std::size_t prime = 0);

// The same for a run modulo another M: the values read, then reduced beside
// them; the product, which keeps `keep` coefficients, and its scratch; and
// `lines` lines of e_j.
memory::Need modulus_memory_need(std::size_t n, std::size_t keep, std::size_t lines,
                                 std::size_t reader_bytes, std::uint64_t modulus,
                                 std::size_t threads);

}  // namespace esym
