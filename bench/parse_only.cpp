// Reads and checks the input exactly as esym does, then prints n: the floor
// under esym's time that no implementation of the computation can go below.
#include <cstdio>

#include "esym/error.hpp"
#include "esym/input.hpp"
#include "esym/source.hpp"

int main() {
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
