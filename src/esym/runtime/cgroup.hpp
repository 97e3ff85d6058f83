// Walking the cgroups a process is in, for the limits its memory and its
// processors are held to (memory.hpp, cpu_quota.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace esym::cgroup {

// Calls visit(folder, v2) for each cgroup folder that a process whose
// /proc/self/cgroup reads `membership` is in for `controller`, from its own
// cgroup up to the root of the hierarchy (in a container, the container's
// own cgroup): for cgroup v2 the unified hierarchy under /sys/fs/cgroup
// (v2 true), for v1 the controller's under /sys/fs/cgroup/<controller>.
void for_each_folder(std::string_view membership, std::string_view controller,
                     const std::function<void(const std::string& folder, bool v2)>& visit);

// A cgroup file's contents without the whitespace around them.
std::string_view trimmed(std::string_view text);

}  // namespace esym::cgroup
