// The whole program on arbitrary bytes, through the same function main() uses.
// Checks more than "no crash": an accepted input prints one residue and
// nothing else, and for small n that residue is the one the definition gives;
// a refused input prints nothing on stdout and one "esym: " line on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "esym/arith/mod.hpp"
#include "esym/cli/run.hpp"
#include "esym/error.hpp"
#include "esym/reader/input.hpp"
#include "oracle.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& out, const std::string& err) {
  std::fprintf(stderr, "fuzz_run: %s\nstdout: %s\nstderr: %s\n", what, out.c_str(), err.c_str());
  std::abort();
}

// Counts far beyond what a fuzzed input can hold get a buffer of address
// space as large, whose shadow the sanitizer writes whole: 1 GB and 3 s a run
// for n = 2^31 - 1, and past libFuzzer's malloc limit. The reader and the
// memory check do the same below this count, which the tests of the
// executable go past.
constexpr std::int32_t kMostValues = 1 << 20;

bool too_many_values(std::string_view bytes) {
  esym::MemorySource source(bytes);
  try {
    return esym::InputReader(source).header().n > kMostValues;
  } catch (const esym::Error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (too_many_values(bytes)) return 0;
  esym::MemorySource source(bytes);
  std::ostringstream out, err;
  const int status = esym::run({}, source, out, err);
  const std::string o = out.str(), e = err.str();

  if (status == esym::kExitFailure) {
    if (!o.empty()) fail("a refusal wrote to stdout", o, e);
    if (e.rfind("esym: ", 0) != 0 || e.find('\n') != e.size() - 1) fail("not one error line", o, e);
    return 0;
  }
  if (status != esym::kExitSuccess) fail("unexpected exit status", o, e);
  if (!e.empty() || o.empty() || o.back() != '\n')
    fail("an answer must be one line and no error", o, e);
  char* end = nullptr;
  const long long answer = std::strtoll(o.c_str(), &end, 10);
  if (*end != '\n' || answer < 0 || answer >= esym::MOD) fail("the answer is not a residue", o, e);

  esym::MemorySource again(bytes);
  const esym::Input input = esym::read_input(again);
  if (input.n <= 300) {
    std::vector<int> values(input.values.begin(), input.values.end());
    if (answer != esym::fuzz::answer(values, input.k))
      fail("the answer differs from the definition", o, e);
  }
  return 0;
}
