// The processors a cgroup's CPU quota gives this process (docker --cpus,
// systemd's CPUQuota=), which the default thread count respects.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "esym/runtime/memory.hpp"

namespace esym::cpu_quota {

// The processors a cgroup v2 cpu.max gives ("QUOTA PERIOD", both in
// microseconds), rounded up: "150000 100000" gives 2. Nothing for "max ..."
// (no quota) or contents that are not two counts.
std::optional<std::size_t> parse_cpu_max(std::string_view contents);

// The same from cgroup v1's cpu.cfs_quota_us ("-1": no quota) and
// cpu.cfs_period_us.
std::optional<std::size_t> parse_cfs(std::string_view quota, std::string_view period);

// The tightest quota of a process whose /proc/self/cgroup reads
// `membership`, from its cgroup and every one above it: cpu.max under
// /sys/fs/cgroup for cgroup v2, cpu.cfs_quota_us and cpu.cfs_period_us under
// /sys/fs/cgroup/cpu for v1. Files that cannot be read are skipped.
std::optional<std::size_t> processors(std::string_view membership, const memory::ReadFile& read);

// This process's, read from the system now.
std::optional<std::size_t> processors();

}  // namespace esym::cpu_quota
