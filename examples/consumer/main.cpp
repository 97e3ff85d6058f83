/*
 * Runs the library's calls on small fixed inputs, feeding one coefficient vector to both
 * weighted-sum calls, and prints nine results on one line.
 */
#include <cstdint>
#include <cstdio>
#include <esym/esym.hpp>
#include <vector>

int main() {
  const std::vector<int> values = {1, 2, 3};
  const std::vector<int> e = esym::elementary_symmetric(values);       // {1, 6, 11, 6}
  const int a = esym::answer(values, 2);                               // 6, as esym prints
  const int b = esym::weighted_sum(e, 2);                              // 6, from e_0 .. e_n
  const std::vector<int> low = esym::elementary_symmetric(values, 1);  // {1, 6}: e_0, e_1
  const std::vector<int> sums = esym::weighted_sums(e, std::vector<std::int64_t>{2, 0});  // {6, 0}
  // Narrowed to 32 bits, the first value would become 5.
  const std::vector<std::int64_t> wide = {(std::int64_t{1} << 32) + 5, 3};
  const int c = esym::answer(wide, 2);  // 801112068: 2^32 + 5 taken whole

  std::vector<int> f = {1, 1};
  esym::FFT::mult(f, {1, 2});                    // f = {1, 3, 2}
  // By Fermat's little theorem this is the inverse of 2, as MOD is prime: 499122177.
  const int half = esym::Pow(2, esym::MOD - 2);  // (MOD + 1) / 2

  std::printf("%d %d %d %d %d %d %d %d %d\n", e[2], a, b, low[1], sums[1], c, f[1], f[2], half);
}
