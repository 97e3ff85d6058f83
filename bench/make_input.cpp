// Writes a benchmark input to standard output: "n k", then n values in
// [0, kLargestValue], one a line, drawn from splitmix64 started at the seed.
// The same (n, k, seed) gives the same bytes on every machine; about 200 MB
// a second, so that 10^8 values (1 GB of text) take about 5 s.
//   esym_make_input N K SEED > input.txt
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::uint64_t kLargestValue = 1'000'000'000;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kLongestLine = 24;  // an int64, a sign, a space or newline

// splitmix64: each call advances the state by a fixed odd constant and mixes it.
std::uint64_t next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// A value in [0, kLargestValue]; the remainder's bias is below 10^-10.
std::uint64_t in_range(std::uint64_t x) { return x % (kLargestValue + 1); }

template <class T>
bool parse(const char* text, T& out) {
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t n = 0, k = 0;
  std::uint64_t seed = 0;
  if (argc != 4 || !parse(argv[1], n) || n < 0 || !parse(argv[2], k) || !parse(argv[3], seed)) {
    std::fprintf(stderr, "usage: esym_make_input N K SEED > input.txt  (N >= 0)\n");
    return 2;
  }
  std::vector<char> buffer(kBufferBytes);
  std::size_t used = 0;
  bool ok = true;
  const auto flush = [&] {
    ok = ok && std::fwrite(buffer.data(), 1, used, stdout) == used;
    used = 0;
  };
  const auto put = [&](std::int64_t v, char after) {
    if (used + kLongestLine > buffer.size()) flush();
    char* end = std::to_chars(buffer.data() + used, buffer.data() + buffer.size(), v).ptr;
    *end++ = after;
    used = static_cast<std::size_t>(end - buffer.data());
  };
  put(n, ' ');
  put(k, '\n');
  std::uint64_t state = seed;
  for (std::int64_t i = 0; i < n && ok; ++i)
    put(static_cast<std::int64_t>(in_range(next(state))), '\n');
  flush();
  if (!ok || std::fflush(stdout) != 0) {
    std::perror("esym_make_input: writing standard output");
    return 1;
  }
  return 0;
}
