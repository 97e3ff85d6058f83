#include "esym/run.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "esym/answer.hpp"
#include "esym/error.hpp"
#include "esym/input.hpp"

#ifndef ESYM_VERSION
#error "ESYM_VERSION must be defined by the build"
#endif

namespace esym {

namespace {

constexpr std::string_view kUsage =
    "usage: esym [--help | --version] < input\n"
    "\n"
    "Reads n, k and n integers a_1 .. a_n from standard input and prints\n"
    "  e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  mod 998244353\n"
    "where e_j is the j-th elementary symmetric value of the a_i.\n"
    "1 <= n <= 8388607; every number is a 32-bit signed decimal integer.\n"
    "Exit status: 0 on success, 1 on bad input or an I/O error, 2 on a usage error.\n";

int fail(std::ostream& err, std::string_view message) {
  err << "esym: " << message << '\n';
  return kExitFailure;
}

// Writes text and makes sure it reached its destination.
int write_checked(std::ostream& out, std::ostream& err, std::string_view text) {
  errno = 0;
  out << text;
  out.flush();
  if (out) return kExitSuccess;
  const int error = errno;
  return fail(err, std::string("cannot write standard output") +
                       (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace

int run(std::span<const std::string_view> args, Source& in, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
      return write_checked(out, err, kUsage);
    if (args.size() == 1 && args[0] == "--version")
      return write_checked(out, err, "esym " ESYM_VERSION "\n");
    const bool known_first = args[0] == "--help" || args[0] == "-h" || args[0] == "--version";
    err << "esym: unexpected argument '" << args[known_first ? 1 : 0]
        << "' (esym reads its input from standard input; try 'esym --help')\n";
    return kExitUsage;
  }
  try {
    Input input = read_input(in);
    const int result = answer_in_place(input.values, input.k);
    return write_checked(out, err, std::to_string(result) + "\n");
  } catch (const Error& e) {
    return fail(err, e.what());
  } catch (const std::bad_alloc&) {
    return fail(err, "out of memory");
  }
}

}  // namespace esym
