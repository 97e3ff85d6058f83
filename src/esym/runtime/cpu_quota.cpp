/*
 * Works out how many processors the CPU quotas of a process's cgroups allow. The membership text
 * goes through the cgroup walk, each folder's quota and period are parsed as plain counts, and
 * their rounded-up quotient competes for the smallest value. Anything unreadable or not a count
 * sets no limit, so an empty result means that no quota was found.
 */
#include "esym/runtime/cpu_quota.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "esym/runtime/cgroup.hpp"

namespace esym::cpu_quota {

namespace {

// A count of at most 18 digits, all of text.
std::optional<std::uint64_t> count(std::string_view text) {
  // Eighteen digits stay below 10^18, so neither this loop nor the sum in processors_of can
  // overflow 64 bits. A sign or a word such as "max" fails the digit test.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::size_t> processors_of(std::optional<std::uint64_t> quota,
                                         std::optional<std::uint64_t> period) {
  if (!quota.has_value() || !period.has_value() || *period == 0) return std::nullopt;
  // Adding period - 1 rounds up: 250000 over 100000 is 349999 / 100000 = 3. A quota of 0 would
  // give 0, which the max raises to 1.
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, (*quota + *period - 1) / *period));
}

}  // namespace

std::optional<std::size_t> parse_cpu_max(std::string_view contents) {
  const std::string_view text = cgroup::trimmed(contents);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return processors_of(count(text.substr(0, space)), count(text.substr(space + 1)));
}

std::optional<std::size_t> parse_cfs(std::string_view quota, std::string_view period) {
  return processors_of(count(cgroup::trimmed(quota)), count(cgroup::trimmed(period)));
}

std::optional<std::size_t> processors(std::string_view membership, const memory::ReadFile& read) {
  std::optional<std::size_t> tightest;
  const auto take = [&](std::optional<std::size_t> limit) {
    if (limit.has_value())
      tightest = std::min(tightest.value_or(std::numeric_limits<std::size_t>::max()), *limit);
  };
  // Folders from v1 and v2 lines feed the same minimum, since a parent's quota binds as much as
  // the process's own.
  cgroup::for_each_folder(membership, "cpu", [&](const std::string& folder, bool v2) {
    if (v2) {
      if (const std::optional<std::string> text = read(folder + "/cpu.max"))
        take(parse_cpu_max(*text));
    } else {
      const std::optional<std::string> quota = read(folder + "/cpu.cfs_quota_us");
      const std::optional<std::string> period = read(folder + "/cpu.cfs_period_us");
      if (quota.has_value() && period.has_value()) take(parse_cfs(*quota, *period));
    }
  });
  return tightest;
}

std::optional<std::size_t> processors() {
  const std::optional<std::string> membership = memory::read_file("/proc/self/cgroup");
  if (!membership.has_value()) return std::nullopt;
  return processors(*membership, memory::read_file);
}

}  // namespace esym::cpu_quota
