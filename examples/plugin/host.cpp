// Loads the module named on the command line and prints esym's answer for
// n = 3, k = 2 and the values 1, 2, 3 through it (6).
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host MODULE\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return 1;
  }
  using Answer = int (*)(const int*, std::size_t, long long);
  auto answer = reinterpret_cast<Answer>(dlsym(module, "esym_plugin_answer"));
  if (answer == nullptr) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return 1;
  }
  const int values[] = {1, 2, 3};
  std::printf("%d\n", answer(values, 3, 2));
  dlclose(module);
}
