// The module's one entry point, with C linkage so that dlsym finds it by name.
#include <cstddef>
#include <esym/esym.hpp>
#include <span>

extern "C" int esym_plugin_answer(const int* values, std::size_t count, long long k) {
  return esym::answer(std::span<const int>(values, count), k);
}
