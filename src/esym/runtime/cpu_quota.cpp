#include "esym/runtime/cpu_quota.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace esym::cpu_quota {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A count of at most 18 digits, all of text.
std::optional<std::uint64_t> count(std::string_view text) {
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
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, (*quota + *period - 1) / *period));
}

bool names_cpu(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = std::min(controllers.find(','), controllers.size());
    if (controllers.substr(0, comma) == "cpu") return true;
    controllers.remove_prefix(std::min(comma + 1, controllers.size()));
  }
  return false;
}

}  // namespace

std::optional<std::size_t> parse_cpu_max(std::string_view contents) {
  const std::string_view text = trimmed(contents);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return processors_of(count(text.substr(0, space)), count(text.substr(space + 1)));
}

std::optional<std::size_t> parse_cfs(std::string_view quota, std::string_view period) {
  return processors_of(count(trimmed(quota)), count(trimmed(period)));
}

std::optional<std::size_t> processors(std::string_view membership, const memory::ReadFile& read) {
  std::optional<std::size_t> tightest;
  const auto take = [&](std::optional<std::size_t> limit) {
    if (limit.has_value())
      tightest = std::min(tightest.value_or(std::numeric_limits<std::size_t>::max()), *limit);
  };
  while (!membership.empty()) {
    // Lines "hierarchy:controllers:path"; v2's is "0::path".
    const std::size_t end = std::min(membership.find('\n'), membership.size());
    const std::string_view line = membership.substr(0, end);
    membership.remove_prefix(std::min(end + 1, membership.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = hierarchy == "0" && controllers.empty();
    if (!v2 && !names_cpu(controllers)) continue;
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu";
    std::string path(line.substr(second + 1));
    if (!path.starts_with('/')) continue;
    // From the cgroup up to the root of the hierarchy, which in a container
    // is the container's own cgroup.
    for (;;) {
      if (path.size() > 1 && path.ends_with('/')) path.pop_back();
      const std::string folder = path == "/" ? root : root + path;
      if (v2) {
        if (const std::optional<std::string> text = read(folder + "/cpu.max"))
          take(parse_cpu_max(*text));
      } else {
        const std::optional<std::string> quota = read(folder + "/cpu.cfs_quota_us");
        const std::optional<std::string> period = read(folder + "/cpu.cfs_period_us");
        if (quota.has_value() && period.has_value()) take(parse_cfs(*quota, *period));
      }
      if (path == "/") break;
      path.erase(std::max<std::size_t>(path.rfind('/'), 1));
    }
  }
  return tightest;
}

std::optional<std::size_t> processors() {
  const std::optional<std::string> membership = memory::read_file("/proc/self/cgroup");
  if (!membership.has_value()) return std::nullopt;
  return processors(*membership, memory::read_file);
}

}  // namespace esym::cpu_quota
