#include "esym/isa/isa.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace esym::isa {

namespace {

constexpr Isa kEveryIsa[] = {Isa::kPortable, Isa::kAvx2, Isa::kAvx2Shoup, Isa::kAvx512};

bool has_avx2() {
#if ESYM_X86_KERNELS
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

// Of the two AVX2 kernels, the one that is faster here: Shoup's twiddle
// products where a 32-bit low product is a single operation, as on AMD's
// processors (see TwiddleProduct).
Isa faster_avx2() {
#if ESYM_X86_KERNELS
  if (__builtin_cpu_is("amd")) return Isa::kAvx2Shoup;
#endif
  return Isa::kAvx2;
}

// A library call cannot be refused over a setting that changes no result;
// it says once what it does instead. (The program refuses such a value.)
Isa initial() noexcept {
  const Request wanted = request();
  if (wanted.refused != nullptr) {
    std::fprintf(stderr, "esym: ignoring ESYM_ISA='%s' (this processor runs", wanted.refused);
    const char* separator = " ";
    for (Isa isa : kEveryIsa) {
      if (!runs_here(isa)) continue;
      std::fprintf(stderr, "%s%s", separator, name(isa));
      separator = ", ";
    }
    std::fprintf(stderr, "); using %s\n", name(wanted.isa));
  }
  return wanted.isa;
}

Isa& current() noexcept {
  static Isa isa = initial();
  return isa;
}

}  // namespace

const char* name(Isa isa) {
  switch (isa) {
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx2Shoup:
      return "avx2-shoup";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kLanes16:
      return "lanes16";
    case Isa::kPortable:
      break;
  }
  return "portable";
}

bool runs_here(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
    case Isa::kLanes16:
      return true;
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
      return has_avx2();
    case Isa::kAvx512:
#if ESYM_X86_KERNELS
      return has_avx2() && __builtin_cpu_supports("avx512f");
#else
      return false;
#endif
  }
  return false;
}

std::vector<Isa> supported() {
  std::vector<Isa> out;
  for (Isa isa : kEveryIsa)
    if (runs_here(isa)) out.push_back(isa);
  return out;
}

std::vector<Isa> testable() {
  std::vector<Isa> out = supported();
  out.push_back(Isa::kLanes16);
  return out;
}

std::string supported_names() {
  std::string names;
  for (Isa isa : supported()) names += (names.empty() ? "" : ", ") + std::string(name(isa));
  return names;
}

Request request() noexcept {
  const char* wanted = std::getenv("ESYM_ISA");
  if (wanted != nullptr && *wanted == '\0') wanted = nullptr;
  Isa best = Isa::kPortable;
  const Isa slower_avx2 = faster_avx2() == Isa::kAvx2 ? Isa::kAvx2Shoup : Isa::kAvx2;
  for (Isa isa : kEveryIsa) {
    if (!runs_here(isa)) continue;
    if (wanted != nullptr && std::strcmp(wanted, name(isa)) == 0) return {isa, nullptr};
    if (isa != slower_avx2) best = isa;
  }
  return {best, wanted};
}

Isa active() noexcept { return current(); }

bool use(Isa isa) {
  if (!runs_here(isa)) return false;
  current() = isa;
  return true;
}

}  // namespace esym::isa
