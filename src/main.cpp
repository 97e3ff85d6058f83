#include <iostream>
#include <string_view>
#include <vector>

#include "esym/parallel.hpp"
#include "esym/run.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The program has its processors to itself: a thread held to each.
  esym::parallel::set_binding(true);
  esym::FileDescriptorSource in(0, "standard input");
  return esym::run(args, in, std::cout, std::cerr);
}
