/*
 * Hands the arguments and standard streams to run().
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "esym/cli/run.hpp"

int main(int argc, char** argv) {
  // When argc is 0 there is no program name to skip.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  esym::FileDescriptorSource in(0, "standard input");
  return esym::run(args, in, std::cout, std::cerr);
}
