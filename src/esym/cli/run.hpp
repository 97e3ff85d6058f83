// The esym program as a function, so that tests and fuzzers drive exactly what
// the executable runs.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "esym/reader/source.hpp"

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

}  // namespace esym
