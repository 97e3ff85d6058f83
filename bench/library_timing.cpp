// Times one library call on values read from a file of int32s, as
// bench/python_timing.py times the Python package's, for
// bench/python_vs_cpp to alternate:
//   esym_library_timing CALL FILE THREADS RUNS
// CALL: elementary (int32 values), elementary64 (the same as int64),
// answer (k = 1000, a call of a few microseconds: each run is the mean of a
// loop). Prints the median of RUNS runs in seconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "esym/esym.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: esym_library_timing CALL FILE THREADS RUNS\n");
    return 2;
  }
  const std::string call = argv[1];
  std::ifstream file(argv[2], std::ios::binary | std::ios::ate);
  std::vector<int> values(static_cast<std::size_t>(file.tellg()) / sizeof(int));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(int)));
  const std::vector<std::int64_t> wide(values.begin(), values.end());
  esym::set_threads(std::strtoul(argv[3], nullptr, 10));
  const int runs = std::atoi(argv[4]);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (call == "elementary") {
      const std::vector<int> e = esym::elementary_symmetric(values);
      if (e.size() != values.size() + 1) return 1;
    } else if (call == "elementary64") {
      const std::vector<int> e = esym::elementary_symmetric(wide);
      if (e.size() != values.size() + 1) return 1;
    } else if (call == "answer") {
      constexpr int kLoop = 10000;
      int sum = 0;
      for (int i = 0; i < kLoop; ++i) sum ^= esym::answer(values, 1000);
      if (sum < 0) return 1;
      times.push_back(seconds_since(start) / kLoop);
      continue;
    } else {
      std::fprintf(stderr, "esym_library_timing: unknown call '%s'\n", call.c_str());
      return 2;
    }
    times.push_back(seconds_since(start));
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  std::printf("%.9f\n", times[static_cast<std::size_t>(runs / 2)]);
}
