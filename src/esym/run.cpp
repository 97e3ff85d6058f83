/*
 * Turns the command line into one run of the program and its exit status. Help and version
 * requests are answered at once, and a bad argument ends the run before any input is read.
 * Otherwise the thread count is set first, then the input is read and its answer computed and
 * written. Results go to `out` and diagnostics to `err`, and errors thrown while reading or
 * computing become a message and a failure status.
 */
#include "esym/run.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "esym/answer.hpp"
#include "esym/error.hpp"
#include "esym/input.hpp"
#include "esym/parallel.hpp"
#include "esym/phase_times.hpp"

#ifndef ESYM_VERSION
#error "ESYM_VERSION must be defined by the build"
#endif

namespace esym {

namespace {

constexpr std::string_view kUsage =
    "usage: esym [--threads N] < input\n"
    "       esym --help | --version\n"
    "\n"
    "Reads n, k and n integers a_1 .. a_n from standard input and prints\n"
    "  e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  mod 998244353\n"
    "where e_j is the j-th elementary symmetric value of the a_i.\n"
    "1 <= n <= 8388607; every number is a 32-bit signed decimal integer.\n"
    "--threads N  use at most N threads (default: one per processor available)\n"
    "Exit status: 0 on success, 1 on bad input or an I/O error, 2 on a usage error.\n";

constexpr std::size_t kMaxThreads = 1024;

// The N of --threads N, or 0 when it is not a count in [1, kMaxThreads].
std::size_t thread_count(std::string_view text) {
  std::size_t count = 0;
  // Four characters hold 1024 and keep count at 9999 or less, so the sum cannot overflow. Leading
  // zeros count towards the four: "0008" gives 8, "00008" is refused.
  if (text.empty() || text.size() > 4) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count <= kMaxThreads ? count : 0;
}

int fail(std::ostream& err, std::string_view message) {
  err << "esym: " << message << '\n';
  return kExitFailure;
}

// Writes text and makes sure it reached its destination.
int write_checked(std::ostream& out, std::ostream& err, std::string_view text) {
  // Cleared so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  out << text;
  // Buffered text may fail only when flushed, so the stream is tested after this.
  out.flush();
  if (out) return kExitSuccess;
  const int error = errno;
  return fail(err, std::string("cannot write standard output") +
                       (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace

int run(std::span<const std::string_view> args, Source& in, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    return write_checked(out, err, kUsage);
  if (args.size() == 1 && args[0] == "--version")
    return write_checked(out, err, "esym " ESYM_VERSION "\n");
  std::size_t threads = 0;  // one per processor
  // --help and --version stand alone: after them, the next argument is the unexpected one.
  const bool alone_first =
      !args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "--version");
  for (std::size_t i = alone_first ? 1 : 0; i < args.size(); ++i) {
    // A second --threads, or one with no value after it, fails this test and is reported below as
    // unexpected.
    if (args[i] == "--threads" && i + 1 < args.size() && threads == 0) {
      threads = thread_count(args[++i]);
      if (threads == 0) {
        err << "esym: --threads takes a count from 1 to " << kMaxThreads << ", not '" << args[i]
            << "'\n";
        return kExitUsage;
      }
      continue;
    }
    err << "esym: unexpected argument '" << args[i]
        << "' (esym reads its input from standard input; try 'esym --help')\n";
    return kExitUsage;
  }
  parallel::set_threads(threads);
  try {
    // The lambda ends the timer's scope with the reading, before the answer is computed.
    Input input = [&] {
      const phase_times::Timer timer(phase_times::kRead);
      return read_input(in);
    }();
    const int result = answer_in_place(input.values, input.k);
    // Sent to `err`, so that `out` carries the result alone.
    err << phase_times::summary();
    return write_checked(out, err, std::to_string(result) + "\n");
  } catch (const Error& e) {
    return fail(err, e.what());
  } catch (const std::bad_alloc&) {
    return fail(err, "out of memory");
  }
}

}  // namespace esym
