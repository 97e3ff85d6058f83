// How much memory this process may have, and whether a run fits in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace esym::memory {

// The most memory this process can have, in bytes, by each limit the system
// sets on it.
struct Limits {
  std::uint64_t physical = 0;                  // the machine's memory
  std::optional<std::uint64_t> cgroup;         // the tightest of its cgroup's and those above
  std::optional<std::uint64_t> address_space;  // RLIMIT_AS (ulimit -v), when set
};

// This process's limits, read from the system now.
Limits limits();

// What a run takes at its peak, in bytes.
struct Need {
  std::uint64_t resident = 0;       // the memory it writes to, for physical memory and cgroups
  std::uint64_t address_space = 0;  // all it maps, written to or not, for RLIMIT_AS
};

// Empty when `need` fits within `limits`, otherwise why not, for a message:
// "needs about 1.2 GiB of memory, but this machine has 23.5 GiB (cgroup
// limit: 1.0 GiB, ulimit -v: 300 MiB)", naming each limit that is set. The
// need is the resident one unless only the address space is short.
std::optional<std::string> shortfall(const Need& need, const Limits& limits);

// When `need` fits every limit but for the stacks of the threads beside the
// caller, `threads` - 1 of `stack_bytes` each and counted in
// need.address_space: the most threads whose stacks fit, at least 1.
// Otherwise nothing.
std::optional<std::size_t> threads_that_fit(const Need& need, const Limits& limits,
                                            std::size_t threads, std::uint64_t stack_bytes);

// Bytes in binary units to about three figures, "300 MiB", "23.5 GiB",
// rounded as asked: needs up and what there is down, so that a shortfall
// never reads as none.
enum class Round { kDown, kUp };
std::string format_bytes(std::uint64_t bytes, Round round);

// The address space this process maps now (its VmSize), or 0 when the
// system does not say.
std::uint64_t address_space_in_use();

// The stack each new thread maps.
std::uint64_t thread_stack_bytes();

// The contents of a file, or nothing when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> read_file(const std::string& path);

// The tightest memory limit of a process whose /proc/self/cgroup reads
// `membership`, from its cgroup and every one above it: memory.max under
// /sys/fs/cgroup for cgroup v2, memory.limit_in_bytes under
// /sys/fs/cgroup/memory for v1. Files that cannot be read are skipped.
std::optional<std::uint64_t> cgroup_limit(std::string_view membership, const ReadFile& read);

// The limit a cgroup memory file gives: a count of bytes, where "max" (v2)
// and counts of 2^62 and above (v1 writes 2^63 less a page) mean none.
std::optional<std::uint64_t> parse_cgroup_limit(std::string_view contents);

}  // namespace esym::memory
