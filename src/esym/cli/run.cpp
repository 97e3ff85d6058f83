#include "esym/cli/run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "esym/arith/mod_arith.hpp"
#include "esym/error.hpp"
#include "esym/isa/isa.hpp"
#include "esym/modulus/answer.hpp"
#include "esym/modulus/product.hpp"
#include "esym/reader/fast_path.hpp"
#include "esym/reader/input.hpp"
#include "esym/runtime/memory.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/runtime/phase_times.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/elementary.hpp"
#include "esym/tree/product_tree.hpp"

#ifndef ESYM_VERSION
#error "ESYM_VERSION must be defined by the build"
#endif

namespace esym {

namespace {

constexpr std::string_view kUsage =
    "usage: esym [--elementary [--degree D]] [--modulus M] [--threads N] [FILE]\n"
    "       esym --help | --version\n"
    "\n"
    "Reads n, k and n integers a_1 .. a_n from FILE, or from standard input when\n"
    "FILE is '-' or absent, and prints\n"
    "  e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  mod M\n"
    "where e_j is the j-th elementary symmetric value of the a_i.\n"
    "1 <= n <= 2147483647 as far as memory allows (about 12 bytes per value);\n"
    "every number is a 32-bit signed decimal integer.\n"
    "\n"
    "  --elementary   print e_0 .. e_n instead, one per line (k is still read)\n"
    "  --degree D     with --elementary: only e_0 .. e_D, D from 0 to 2147483647\n"
    "                 (all of them when D >= n); also --degree=D\n"
    "  --modulus M    work modulo M, 2 <= M < 2^62 (default 998244353); also\n"
    "                 --modulus=M. 1/n is 0 when M divides n; an n that shares\n"
    "                 another factor with M has no inverse and is refused\n"
    "                 (--elementary divides by nothing and takes any n)\n"
    "  --threads N    use at most N threads, 1 to 1024; also --threads=N\n"
    "                 (default: ESYM_THREADS, else one per processor esym may\n"
    "                 run on, within its cgroup's CPU quota)\n"
    "  --             end of the options: FILE may then start with '-'\n"
    "  -h, --help     print this text\n"
    "  --version      print the version, the kernels and the default thread count\n"
    "ESYM_ISA=portable|avx2|avx2-shoup|avx512 picks the transform kernels\n"
    "                 (default: the fastest this processor runs).\n"
    "ESYM_THREADS=N   the default thread count, 1 to 1024 (--threads wins).\n"
    "Exit status: 0 on success, 1 on bad input or an I/O error, 2 on a usage error.\n";

constexpr std::string_view kTerminalHint =
    "esym: reading n, k and then n integers from the terminal; end the input with Ctrl-D\n";

using parallel::kMaxThreads;
constexpr std::size_t kMaxDegree = 2147483647;

// A command line esym does not take; the message is for the user.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool help = false;
  bool version = false;
  bool elementary = false;
  std::optional<std::size_t> degree;  // --degree D: e_0 .. e_D only
  std::size_t threads = 0;            // 0: one per processor
  std::uint64_t modulus = MOD;
  std::optional<std::string_view> input;  // the FILE operand
};

// The D of --degree D, or nothing when it is not a count in [0, kMaxDegree].
std::optional<std::size_t> degree_count(std::string_view text) {
  std::size_t count = 0;
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  if (count > kMaxDegree) return std::nullopt;
  return count;
}

constexpr std::uint64_t kModulusLimit = std::uint64_t{1} << 62;
constexpr std::string_view kModulusRange = "an integer from 2 to 2^62 - 1";

// The M of --modulus M, or nothing when it is not a decimal in [2, 2^62).
std::optional<std::uint64_t> modulus_value(std::string_view text) {
  std::uint64_t m = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    m = m * 10 + static_cast<std::uint64_t>(c - '0');  // below 10^19: no overflow
  }
  if (m < 2 || m >= kModulusLimit) return std::nullopt;
  return m;
}

// Text from the command line or the environment as messages quote it: in
// single quotes, with quotes and backslashes escaped and bytes that are not
// printable written \xNN, so that a message stays one line.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  for (const unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= ' ' && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out += '\'';
  return out;
}

// A file name as messages give it: as it is when it reads plainly, else
// quoted, so that an empty name or one with spaces or line breaks cannot be
// misread.
std::string file_name_in_messages(std::string_view name) {
  const auto plain = [](unsigned char c) {
    return c > ' ' && c < 0x7F && c != '\'' && c != '"' && c != '\\';
  };
  if (!name.empty() && std::all_of(name.begin(), name.end(), plain)) return std::string(name);
  return quoted(name);
}

// Options first or mixed with the operand, as usual; "--" ends them, and "-"
// alone is an operand (standard input). Throws UsageError.
Options parse_options(std::span<const std::string_view> args) {
  Options options;
  bool threads_given = false;
  bool modulus_given = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      if (options.input.has_value())
        throw UsageError("one input at most, but found " + quoted(*options.input) + " and " +
                         quoted(arg) + " (try 'esym --help')");
      options.input = arg;
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      // These print their text and nothing else, so nothing may go with them.
      if (args.size() > 1)
        throw UsageError(std::string(arg) + " takes no other arguments, found " +
                         quoted(args[i == 0 ? 1 : 0]));
      (arg == "--version" ? options.version : options.help) = true;
    } else if (arg == "--elementary") {
      options.elementary = true;
    } else if (arg == "--degree" || arg.starts_with("--degree=")) {
      if (options.degree.has_value()) throw UsageError("--degree given twice");
      std::string_view count;
      if (arg != "--degree")
        count = arg.substr(arg.find('=') + 1);
      else if (i + 1 < args.size())
        count = args[++i];
      if (count.empty())
        throw UsageError("--degree needs a count from 0 to " + std::to_string(kMaxDegree));
      options.degree = degree_count(count);
      if (!options.degree.has_value())
        throw UsageError("--degree takes a count from 0 to " + std::to_string(kMaxDegree) +
                         ", not " + quoted(count));
    } else if (arg == "--modulus" || arg.starts_with("--modulus=")) {
      if (modulus_given) throw UsageError("--modulus given twice");
      modulus_given = true;
      std::string_view text;
      if (arg != "--modulus")
        text = arg.substr(arg.find('=') + 1);
      else if (i + 1 < args.size())
        text = args[++i];
      if (text.empty()) throw UsageError("--modulus needs " + std::string(kModulusRange));
      const std::optional<std::uint64_t> m = modulus_value(text);
      if (!m.has_value())
        throw UsageError("--modulus takes " + std::string(kModulusRange) + ", not " + quoted(text));
      options.modulus = *m;
    } else if (arg == "--threads" || arg.starts_with("--threads=")) {
      if (threads_given) throw UsageError("--threads given twice");
      threads_given = true;
      std::string_view count;
      if (arg != "--threads")
        count = arg.substr(arg.find('=') + 1);
      else if (i + 1 < args.size())
        count = args[++i];
      if (count.empty())
        throw UsageError("--threads needs a count from 1 to " + std::to_string(kMaxThreads));
      options.threads = parallel::thread_count(count);
      if (options.threads == 0)
        throw UsageError("--threads takes a count from 1 to " + std::to_string(kMaxThreads) +
                         ", not " + quoted(count));
    } else {
      throw UsageError("unknown option " + quoted(arg) + " (try 'esym --help')");
    }
  }
  // The degree bounds what --elementary prints; the answer has no use for it.
  if (options.degree.has_value() && !options.elementary)
    throw UsageError("--degree goes with --elementary (try 'esym --help')");
  return options;
}

int fail(std::ostream& err, std::string_view message) {
  err << "esym: " << message << '\n';
  return kExitFailure;
}

// After a write to standard output failed; errno was cleared before it.
int write_failed(std::ostream& err) {
  const int error = errno;
  return fail(err, std::string("cannot write standard output") +
                       (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

// Writes text and makes sure it reached its destination.
int write_checked(std::ostream& out, std::ostream& err, std::string_view text) {
  errno = 0;
  out << text;
  out.flush();
  return out ? kExitSuccess : write_failed(err);
}

// "00", "01", .. "99", for writing decimals two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of value (at most 20) at p; returns their end.
char* put_decimal(char* p, std::uint64_t value) {
  char digits[20];
  char* first = digits + sizeof digits;
  for (; value >= 100; value /= 100)
    std::memcpy(first -= 2, &kDigitPairs[std::size_t{2} * (value % 100)], 2);
  if (value >= 10)
    std::memcpy(first -= 2, &kDigitPairs[std::size_t{2} * value], 2);
  else
    *--first = static_cast<char>('0' + value);
  const auto length = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(p, first, length);
  return p + length;
}

// e_0 .. e_n go out in blocks of this many lines, at most 176 KB of text:
// formatted on the threads, one block each, and written in order, one write
// per block: formatted on one thread, `esym --elementary` took longer than
// the answer alone (see docs/performance.md, products).
constexpr std::size_t kLinesPerBlock = std::size_t{1} << 14;
constexpr std::size_t kLongestLine = 11;  // a residue below 10^9 and '\n'
constexpr std::size_t kBlockBytes = kLinesPerBlock * kLongestLine;
// Modulo another M: a residue below 2^62 < 10^19 and '\n'.
constexpr std::size_t kLongestWideLine = 20;

// How many blocks of `lines` lines write_elementary() formats side by side.
std::size_t blocks_at_once(std::size_t lines, std::size_t threads) {
  return std::min(threads, (lines + kLinesPerBlock - 1) / kLinesPerBlock);
}

// Writes coefficient(i) for i in [0, lines), one per line. Stops at the
// first failed write.
template <class Coefficient>
int write_lines(std::size_t lines, const Coefficient& coefficient, std::ostream& out,
                std::ostream& err) {
  constexpr bool kWide = sizeof(decltype(coefficient(0))) > sizeof(std::uint32_t);
  const std::size_t blocks = (lines + kLinesPerBlock - 1) / kLinesPerBlock;
  const std::size_t width = blocks_at_once(lines, parallel::threads());
  std::vector<std::vector<char>> text(
      width, std::vector<char>(kWide ? kLinesPerBlock * kLongestWideLine : kBlockBytes));
  std::vector<std::size_t> used(width);
  for (std::size_t first = 0; first < blocks; first += width) {
    const std::size_t group = std::min(width, blocks - first);
    parallel::for_each(group, [&](std::size_t b, std::size_t) {
      char* p = text[b].data();
      const std::size_t begin = (first + b) * kLinesPerBlock;
      for (std::size_t i = begin; i < std::min(lines, begin + kLinesPerBlock); ++i) {
        p = put_decimal(p, coefficient(i));
        *p++ = '\n';
      }
      used[b] = static_cast<std::size_t>(p - text[b].data());
    });
    for (std::size_t b = 0; b < group; ++b) {
      errno = 0;
      if (!out.write(text[b].data(), static_cast<std::streamsize>(used[b])))
        return write_failed(err);
    }
  }
  errno = 0;
  return out.flush() ? kExitSuccess : write_failed(err);
}

// Writes e_0 .. e_n one per line, from what expand_dropping_zeros() left for
// n = low.size() + zeros values: e_0 = 1, e_i = low[m - i] for i = 1 .. m =
// low.size(), then zeros.
int write_elementary(std::span<const std::uint32_t> low, std::size_t zeros, std::ostream& out,
                     std::ostream& err) {
  const std::size_t m = low.size();
  return write_lines(
      m + zeros + 1,
      [&](std::size_t i) -> std::uint32_t { return i == 0   ? 1
                                                   : i <= m ? low[m - i]
                                                            : 0; }, out,
      err);
}

// Memory a run takes beside the values, the reader, the product and the
// output, whatever n: the binary and its libraries (a few MB resident; see
// docs/performance.md, memory), the weighted sum's terms per block (512 KiB
// at n = 2^31 - 1) and the small allocations around them.
constexpr std::uint64_t kFixedBytes = std::uint64_t{16} << 20;

// Refuses, before any value is read, an n whose run cannot fit in what this
// process may have (see run_memory_need). Where the threads' stacks alone
// are what does not fit, it says so and how many threads do.
void check_memory(const Header& header, const memory::Need& need) {
  const auto n = static_cast<std::size_t>(header.n);
  const std::size_t threads = parallel::threads();
  const memory::Limits limits = memory::limits();
  const std::optional<std::string> why = memory::shortfall(need, limits);
  if (!why.has_value()) return;
  std::string message =
      "line " + std::to_string(header.line) + ": n = " + std::to_string(n) + " " + *why;
  const std::uint64_t stack = memory::thread_stack_bytes();
  if (const std::optional<std::size_t> fit = memory::threads_that_fit(need, limits, threads, stack))
    message += ": " + memory::format_bytes((threads - 1) * stack, memory::Round::kUp) +
               " of it for the stacks of " + std::to_string(threads) + " threads; try --threads " +
               std::to_string(*fit);
  throw Error(message);
}

// Whether --degree leaves out some of e_0 .. e_n for n values.
bool low_degree(const Options& options, std::size_t n) {
  return options.degree.has_value() && *options.degree < n;
}

// The low coefficients of the product that the tree forms for n values: those
// printed (e_0 .. e_D with --degree, else all) or weighted (`used` of them).
std::size_t wanted_coefficients(const Options& options, std::size_t n, std::size_t used) {
  if (!options.elementary) return used;
  return low_degree(options, n) ? *options.degree + 1 : std::numeric_limits<std::size_t>::max();
}

// check_memory() for a run by the tree modulo MOD or the native prime
// `prime`, which prints e_0 .. e_min(n, wanted - 1) with --elementary.
void check_tree_memory(const Header& header, const Options& options, std::size_t wanted,
                       std::size_t reader_bytes, std::size_t prime) {
  const auto n = static_cast<std::size_t>(header.n);
  const std::size_t lines = options.elementary ? std::min(n, wanted - 1) + 1 : 0;
  check_memory(header, run_memory_need(n, wanted, lines, reader_bytes, parallel::threads(), prime));
}

std::string version_text() {
  return "esym " ESYM_VERSION "\nkernels: " + std::string(isa::name(isa::active())) +
         " (this processor runs " + isa::supported_names() +
         "); threads by default: " + std::to_string(parallel::threads()) + "\n";
}

// The run modulo M != MOD, after the header: the values read with their own
// bits and reduced modulo M, in words that hold residues below M.
template <class W>
int run_modulo(Source& in, const Options& options, std::ostream& out, std::ostream& err) {
  const ModArith m(options.modulus);
  Header header;
  std::size_t keep = 0;
  modulus::Coefficients<W> values;
  std::optional<std::size_t> prime;  // a native prime's index
  Residues native;
  // The reader, and the input it maps, go before the product.
  std::optional<InputReader> reading(std::in_place, in);
  {
    InputReader& reader = *reading;
    header = reader.header();
    const auto n = static_cast<std::size_t>(header.n);
    // An n with no inverse is refused before any value is read.
    if (!options.elementary) {
      try {
        modulus::inverse_of_count(n, m);
      } catch (const std::domain_error& e) {
        throw Error(e.what());
      }
    }
    keep = !options.elementary          ? modulus::coefficients_used(n, header.k, m)
           : options.degree.has_value() ? std::min(n, *options.degree)
                                        : n;
    // A prime with transforms of its own takes the tree MOD does.
    prime = native_prime(options.modulus);
    if (prime.has_value()) {
      const std::size_t wanted = wanted_coefficients(options, n, keep);
      check_tree_memory(header, options, wanted, reader.bytes_bound(), *prime);
      const phase_times::Timer timer(phase_times::kRead);
      native = reader.values(product_buffer_words(n, wanted, *prime), reader::kKeepBits);
      parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          native[i] = static_cast<std::uint32_t>(
              m.residue(std::int64_t{static_cast<std::int32_t>(native[i])}));
      });
    }
  }
  if (prime.has_value()) {
    reading.reset();
    if (options.elementary && low_degree(options, native.size())) {
      const Residues e = low_elementary(native, *options.degree, *prime);
      err << phase_times::summary();
      return write_lines(
          e.size(), [&](std::size_t i) { return e[i]; }, out, err);
    }
    if (options.elementary) {
      const std::size_t zeros = expand_dropping_zeros_modulo(native, *prime);
      err << phase_times::summary();
      return write_elementary(native, zeros, out, err);
    }
    const std::uint32_t result = answer_in_place_modulo(native, header.k, *prime);
    err << phase_times::summary();
    return write_checked(out, err, std::to_string(result) + "\n");
  }
  {
    InputReader& reader = *reading;
    const auto n = static_cast<std::size_t>(header.n);
    check_memory(header,
                 modulus_memory_need(n, keep, options.elementary ? keep + 1 : 0,
                                     reader.bytes_bound(), options.modulus, parallel::threads()));
    const phase_times::Timer timer(phase_times::kRead);
    const std::size_t capacity = modulus::expand_capacity(n, keep, options.modulus);
    const auto reduce = [&](const Residues& bits) {
      parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          values[i] = static_cast<W>(m.residue(std::int64_t{static_cast<std::int32_t>(bits[i])}));
      });
    };
    if constexpr (sizeof(W) == sizeof(std::uint32_t)) {
      // Words as the reader's: its buffer, reduced in place.
      values = reader.values(capacity, reader::kKeepBits);
      reduce(values);
    } else {
      const Residues bits = reader.values(n, reader::kKeepBits);
      values.reserve(capacity);
      values.resize(n);
      reduce(bits);
    }
  }
  reading.reset();
  const auto n = static_cast<std::size_t>(header.n);
  if (options.elementary) {
    const std::vector<std::uint64_t> e = modulus::elementary(values, options.degree.value_or(n), m);
    err << phase_times::summary();
    return write_lines(
        e.size(), [&](std::size_t i) { return e[i]; }, out, err);
  }
  const std::uint64_t result = modulus::answer(values, header.k, m);
  err << phase_times::summary();
  return write_checked(out, err, std::to_string(result) + "\n");
}

}  // namespace

memory::Need run_memory_need(std::size_t n, std::size_t wanted, std::size_t lines,
                             std::size_t reader_bytes, std::size_t threads, std::size_t prime) {
  const std::uint64_t buffer =
      sizeof(std::uint32_t) * std::max(n, product_buffer_words(n, wanted, prime));
  // Fewer lines than n + 1 (--degree) are copied out of the buffer first.
  const std::uint64_t copy = lines <= n ? sizeof(std::uint32_t) * lines : 0;
  const std::uint64_t peak =
      std::max({buffer + reader_bytes, std::uint64_t{product_bytes(n, wanted, threads, prime)},
                lines > 0 ? buffer + copy + blocks_at_once(lines, threads) * kBlockBytes : 0});
  memory::Need need;
  need.resident = peak + kFixedBytes;
  need.address_space =
      memory::address_space_in_use() + need.resident + (threads - 1) * memory::thread_stack_bytes();
  return need;
}

memory::Need modulus_memory_need(std::size_t n, std::size_t keep, std::size_t lines,
                                 std::size_t reader_bytes, std::uint64_t modulus,
                                 std::size_t threads) {
  const std::size_t word = modulus <= (std::uint64_t{1} << 32) ? 4 : 8;
  const std::uint64_t read = sizeof(std::uint32_t) * n + reader_bytes;
  const std::uint64_t residues = read + word * n;  // the reader is still there
  const std::uint64_t product = word * n + modulus::expand_scratch_bytes(n, keep, modulus, threads);
  // The product's buffers are gone by then; its twiddle tables stay cached.
  const std::uint64_t output =
      lines > 0 ? word * std::min(n, keep) + sizeof(std::uint64_t) * lines +
                      blocks_at_once(lines, threads) * kLinesPerBlock * kLongestWideLine +
                      modulus::expand_table_bytes(n, keep, modulus)
                : 0;
  memory::Need need;
  need.resident = std::max({read, residues, product, output}) + kFixedBytes;
  need.address_space =
      memory::address_space_in_use() + need.resident + (threads - 1) * memory::thread_stack_bytes();
  return need;
}

int run(std::span<const std::string_view> args, Source& standard_input, std::ostream& out,
        std::ostream& err) {
  Options options;
  try {
    options = parse_options(args);
  } catch (const UsageError& e) {
    err << "esym: " << e.what() << '\n';
    return kExitUsage;
  }
  if (options.help) return write_checked(out, err, kUsage);
  if (const char* refused = isa::request().refused) {
    err << "esym: ESYM_ISA must be one of " << isa::supported_names() << " on this processor, not "
        << quoted(refused) << '\n';
    return kExitUsage;
  }
  if (const char* refused = parallel::request().refused) {
    err << "esym: ESYM_THREADS must be a count from 1 to " << kMaxThreads << ", not "
        << quoted(refused) << '\n';
    return kExitUsage;
  }
  parallel::set_threads(options.threads);
  if (options.version) return write_checked(out, err, version_text());

  // Messages about a file's contents name it first, as compilers do.
  const bool from_file = options.input.has_value() && *options.input != "-";
  const std::string where = from_file ? file_name_in_messages(*options.input) + ": " : "";
  try {
    std::optional<OpenFile> file;
    std::optional<FileDescriptorSource> file_source;
    if (from_file) {
      file.emplace(std::string(*options.input));
      file_source.emplace(file->fd(), "");  // `where` names it
    }
    Source& in = from_file ? *file_source : standard_input;
    if (in.is_terminal()) err << kTerminalHint << std::flush;
    if (options.modulus != MOD)
      return options.modulus <= (std::uint64_t{1} << 32)
                 ? run_modulo<std::uint32_t>(in, options, out, err)
                 : run_modulo<std::uint64_t>(in, options, out, err);
    Input input = [&] {
      const phase_times::Timer timer(phase_times::kRead);
      InputReader reader(in);
      const Header header = reader.header();
      const auto n = static_cast<std::size_t>(header.n);
      const std::size_t wanted = wanted_coefficients(options, n, coefficients_used(n, header.k));
      check_tree_memory(header, options, wanted, reader.bytes_bound(), 0);
      return Input{header.n, header.k,
                   reader.values(product_buffer_words(static_cast<std::size_t>(header.n), wanted))};
    }();
    if (options.elementary && low_degree(options, input.values.size())) {
      const Residues e = low_elementary(input.values, *options.degree);
      err << phase_times::summary();
      return write_lines(
          e.size(), [&](std::size_t i) { return e[i]; }, out, err);
    }
    if (options.elementary) {
      const std::size_t zeros = expand_dropping_zeros(input.values);
      err << phase_times::summary();
      return write_elementary(input.values, zeros, out, err);
    }
    const int result = answer_in_place(input.values, input.k);
    err << phase_times::summary();
    return write_checked(out, err, std::to_string(result) + "\n");
  } catch (const Error& e) {
    return fail(err, where + e.what());
  } catch (const std::bad_alloc&) {
    return fail(err, "out of memory");
  }
}

}  // namespace esym
