/*
 * Gathers the limits on this process's memory and compares a run's estimated need with them.
 * limits() combines the machine's memory, the tightest cgroup limit and the address space limit.
 * shortfall() turns a need that exceeds them into a message through format_bytes(), and
 * threads_that_fit() calls shortfall() twice to learn whether thread stacks alone are to blame. A
 * source that cannot be read counts as no limit.
 */
#include "esym/runtime/memory.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "esym/runtime/cgroup.hpp"

namespace esym::memory {

namespace {

// Stands for a limit that is absent, so that std::min with a real limit picks the real one.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes its largest page-aligned count, 2^63 less a page, for no
// limit; no machine comes near 2^62 bytes.
constexpr std::uint64_t kNoCgroupLimitFrom = std::uint64_t{1} << 62;
// Thread stacks when the C library does not say: glibc's default under the
// usual `ulimit -s` of 8 MiB.
constexpr std::uint64_t kUsualStackBytes = std::uint64_t{8} << 20;

// The number at the start of text, or nothing when it has no digits or too many.
std::optional<std::uint64_t> leading_count(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tests before multiplying, so count * 10 + digit cannot wrap: after 1844674407370955161 a
    // final 5 is accepted, giving 2^64 - 1, and a 6 is refused.
    if (count > (kUnlimited - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  return count;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Reads to the end instead of asking for a size first, because files under /proc report a size
  // of 0.
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> parse_cgroup_limit(std::string_view contents) {
  const std::string_view text = cgroup::trimmed(contents);
  if (text == "max") return std::nullopt;
  // leading_count stops at the first character that is not a digit, so without this test "12abc"
  // would pass as 12. Empty text passes here, but leading_count refuses it.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::optional<std::uint64_t> count = leading_count(text);
  if (!count.has_value() || *count >= kNoCgroupLimitFrom) return std::nullopt;
  return count;
}

std::optional<std::uint64_t> cgroup_limit(std::string_view membership, const ReadFile& read) {
  std::optional<std::uint64_t> tightest;
  cgroup::for_each_folder(membership, "memory", [&](const std::string& folder, bool v2) {
    if (const std::optional<std::string> text =
            read(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"))) {
      // A folder whose file is missing or sets no limit leaves the minimum found so far as it is.
      if (const std::optional<std::uint64_t> limit = parse_cgroup_limit(*text))
        tightest = std::min(tightest.value_or(kUnlimited), *limit);
    }
  });
  return tightest;
}

Limits limits() {
  Limits limits;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  // An unknown size becomes kUnlimited, so in shortfall() physical memory never makes the need too
  // large.
  limits.physical = pages > 0 && page_size > 0
                        ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                        : kUnlimited;
  if (const std::optional<std::string> membership = read_file("/proc/self/cgroup"))
    limits.cgroup = cgroup_limit(*membership, read_file);
  rlimit address_space{};
  // rlim_cur is the soft limit, the one the kernel enforces. RLIM_INFINITY leaves the field empty.
  if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY)
    limits.address_space = address_space.rlim_cur;
  return limits;
}

std::uint64_t address_space_in_use() {
  // /proc/self/statm: the sizes in pages, the whole address space first.
  const std::optional<std::string> statm = read_file("/proc/self/statm");
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (!statm.has_value() || page_size <= 0) return 0;
  // Only the first number is read, as leading_count ends at the space after it. It is in pages,
  // hence the product.
  return leading_count(*statm).value_or(0) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t thread_stack_bytes() {
#if defined(__GLIBC__)
  // What std::thread gets: the default attributes, from `ulimit -s`.
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) == 0) {
    std::size_t bytes = 0;
    // The result is kept in a flag so that the attributes are destroyed whether or not the size
    // could be read.
    const bool known = ::pthread_attr_getstacksize(&attributes, &bytes) == 0 && bytes > 0;
    ::pthread_attr_destroy(&attributes);
    if (known) return bytes;
  }
#endif
  return kUsualStackBytes;
}

std::string format_bytes(std::uint64_t bytes, Round round) {
  constexpr std::array<const char*, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1;  // 1024^unit
  // Stops at EiB, where scale is 2^60, so scale itself cannot overflow.
  while (unit + 1 < kUnits.size() && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const bool up = round == Round::kUp;
  const std::uint64_t whole = bytes / scale, rest = bytes % scale;
  if (unit > 0 && whole < 100) {  // one decimal: rest * 10 < 10 * 2^60 fits
    // Works in tenths of the unit: 1536 bytes give 10 + 5 = 15, "1.5 KiB". Rounding up adds a
    // tenth when anything is left over, so 1025 bytes read "1.1 KiB" up and "1.0 KiB" down.
    const std::uint64_t tenths = whole * 10 + rest * 10 / scale + (up && rest * 10 % scale != 0);
    // Rounding up can reach 100.0: 102399 bytes give 1000 tenths and fall through to the whole
    // count below, "100 KiB".
    if (tenths < 1000)
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
  }
  const std::uint64_t count = whole + (up && rest != 0);
  // Rounding up can also fill the unit: 1048575 bytes make 1023 KiB and a rest, so 1024, which is
  // written "1.0 MiB".
  if (count >= 1024 && unit + 1 < kUnits.size()) return std::string("1.0 ") + kUnits[unit + 1];
  return std::to_string(count) + " " + kUnits[unit];
}

std::optional<std::string> shortfall(const Need& need, const Limits& limits) {
  const std::uint64_t resident_limit =
      std::min(limits.physical, limits.cgroup.value_or(kUnlimited));
  // A need equal to the limit still fits; only a larger one is short.
  const bool resident_short = need.resident > resident_limit;
  const bool address_short =
      limits.address_space.has_value() && need.address_space > *limits.address_space;
  if (!resident_short && !address_short) return std::nullopt;
  std::string text = "needs about " +
                     format_bytes(resident_short ? need.resident : need.address_space, Round::kUp) +
                     " of memory, but this machine has " +
                     format_bytes(limits.physical, Round::kDown);
  std::vector<std::string> set;
  if (limits.cgroup.has_value())
    set.push_back("cgroup limit: " + format_bytes(*limits.cgroup, Round::kDown));
  if (limits.address_space.has_value())
    set.push_back("ulimit -v: " + format_bytes(*limits.address_space, Round::kDown));
  for (std::size_t i = 0; i < set.size(); ++i) text += (i == 0 ? " (" : ", ") + set[i];
  if (!set.empty()) text += ")";
  return text;
}

std::optional<std::size_t> threads_that_fit(const Need& need, const Limits& limits,
                                            std::size_t threads, std::uint64_t stack_bytes) {
  if (threads < 2 || stack_bytes == 0 || !limits.address_space.has_value()) return std::nullopt;
  const std::uint64_t stacks = (threads - 1) * stack_bytes;
  // Guards the unsigned subtraction below, which would wrap if the stacks were larger than the
  // need they are counted in.
  if (stacks > need.address_space) return std::nullopt;
  Need without = need;
  without.address_space -= stacks;
  // Fewer threads help only if the need is short with the stacks and fits without them. The second
  // test also ensures that the subtraction for room cannot go below zero.
  if (!shortfall(need, limits).has_value() || shortfall(without, limits).has_value())
    return std::nullopt;
  const std::uint64_t room = *limits.address_space - without.address_space;
  // With 16 threads, 8 MiB stacks, a need of 200 MiB and a limit of 100 MiB, the stacks take 120
  // and the rest 80. The room of 20 holds 2 stacks, so 3 threads with the caller, which needs no
  // new stack.
  return static_cast<std::size_t>(std::min<std::uint64_t>(threads - 1, room / stack_bytes)) + 1;
}

}  // namespace esym::memory
