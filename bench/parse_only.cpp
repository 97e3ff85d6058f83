// esym's own reader alone: reads and checks the input exactly as esym does,
// then prints n. Its time is the floor under esym's, the part that the
// product and the sum do not add to.
// `--threads N` reads on at most N threads, as esym's option does.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "esym/error.hpp"
#include "esym/reader/input.hpp"
#include "esym/reader/source.hpp"
#include "esym/runtime/parallel.hpp"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) {
    esym::parallel::set_threads(std::strtoul(argv[2], nullptr, 10));
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: parse_only [--threads N] < input\n");
    return 2;
  }
  try {
    esym::FileDescriptorSource in(0, "standard input");
    const esym::Input input = esym::read_input(in);
    std::printf("%d\n", input.n);
    return 0;
  } catch (const esym::Error& e) {
    std::fprintf(stderr, "parse_only: %s\n", e.what());
    return 1;
  }
}
