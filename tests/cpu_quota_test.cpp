/*
 * Checks how CPU quota text from Linux control groups becomes a whole number of processors, with
 * an empty optional meaning that no limit applies. The first two tests feed strings straight to
 * the v2 and v1 parsers. The later ones call the full lookup, which takes membership text and a
 * file-reading callback, so an in-memory map stands in for the real tree. That map also logs the
 * requested paths, which lets the last test pin down the search order.
 */
#include "esym/runtime/cpu_quota.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace esym::cpu_quota {
namespace {

TEST(CpuQuota, ParsesCpuMax) {
  struct Case {
    std::string contents;
    std::optional<std::size_t> processors;
  };
  // The result is quota divided by period, rounded up: 200001 / 100000 gives 3, and 1000 / 1000000
  // still gives 1. Whitespace around the pair is accepted, but a second space between the numbers
  // makes the text malformed, and a zero period yields no limit.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},  // no quota
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},  // rounded up
      {"200000 100000", 2},
      {"200001 100000\n", 3},
      {"50000 100000\n", 1},  // below one processor: one
      {"1000 1000000\n", 1},
      {"1600000 100000\n", 16},
      {"  300000 100000  \n", 3},
      {"", std::nullopt},
      {"100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"1e5 100000\n", std::nullopt},
      {"100000  100000\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cpu_max(c.contents), c.processors) << c.contents;
}

TEST(CpuQuota, ParsesCfsQuotaAndPeriod) {
  struct Case {
    std::string quota, period;
    std::optional<std::size_t> processors;
  };
  // In v1 a quota of -1 means unlimited. Half a processor, 25000 / 50000, counts as 1.
  const Case cases[] = {
      {"-1\n", "100000\n", std::nullopt},  // no quota
      {"150000\n", "100000\n", 2},        {"400000\n", "100000\n", 4},
      {"25000\n", "50000\n", 1},          {"150000\n", "0\n", std::nullopt},
      {"150000\n", "\n", std::nullopt},   {"x\n", "100000\n", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_cfs(c.quota, c.period), c.processors) << c.quota << " / " << c.period;
}

// A cgroup tree of files, and the files asked for, in order.
struct FakeSystem {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  // The returned callback captures this, so the object must outlive it and stay in place while it
  // is in use.
  memory::ReadFile reader() {
    return [this](const std::string& path) -> std::optional<std::string> {
      // Logged before the lookup, so paths that don't exist are recorded too.
      asked.push_back(path);
      const auto file = files.find(path);
      if (file == files.end()) return std::nullopt;
      return file->second;
    };
  }
};

TEST(CpuQuota, IsTheTightestFromTheProcessUp) {
  struct Case {
    std::string what, membership;
    std::map<std::string, std::string> files;
    std::optional<std::size_t> processors;
  };
  // With several limits the smallest wins: v1 gives 500000 / 100000 = 5, v2 gives 7, so 5 is
  // expected. The controller name must match cpu exactly within the comma-separated list, so
  // cpuacct or cpuset alone finds nothing even though the quota files exist.
  const Case cases[] = {
      {"v2, the parent's",
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       3},
      {"v2, its own below the parent's",
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "150000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
       2},
      {"v2, a container's root", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "250000 100000\n"}}, 3},
      {"v2, none set", "0::/a\n", {{"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, std::nullopt},
      {"v1, its own",
       "4:cpu,cpuacct:/docker/x\n3:memory:/\n",
       {{"/sys/fs/cgroup/cpu/docker/x/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu/docker/x/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, host path in a container: the mount's root",
       "1:cpu:/docker/x\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1, none set",
       "1:cpu:/p\n",
       {{"/sys/fs/cgroup/cpu/p/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/p/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1, a quota without its period",
       "1:cpu:/p\n",
       {{"/sys/fs/cgroup/cpu/p/cpu.cfs_quota_us", "200000\n"}},
       std::nullopt},
      {"v1 and v2 both, the tighter",
       "1:cpu:/p\n0::/q\n",
       {{"/sys/fs/cgroup/cpu/p/cpu.cfs_quota_us", "500000\n"},
        {"/sys/fs/cgroup/cpu/p/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/q/cpu.max", "700000 100000\n"}},
       5},
      {"not the cpu controller",
       "2:cpuacct:/p\n3:cpuset:/p\n",
       {{"/sys/fs/cgroup/cpu/p/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/p/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"no membership", "", {}, std::nullopt},
      {"malformed lines", "garbage\n0:/x\n\n", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh system for each row keeps files from leaking between cases.
    FakeSystem system{c.files, {}};
    EXPECT_EQ(processors(c.membership, system.reader()), c.processors) << c.what;
  }
}

TEST(CpuQuota, WalksUpToTheRoot) {
  FakeSystem system;
  EXPECT_EQ(processors("0::/a/b/\n", system.reader()), std::nullopt);
  // With no files every read misses, so the walk goes on to the root. The trailing slash in the
  // membership path must not add an extra or doubled-slash lookup.
  EXPECT_EQ(system.asked,
            (std::vector<std::string>{"/sys/fs/cgroup/a/b/cpu.max", "/sys/fs/cgroup/a/cpu.max",
                                      "/sys/fs/cgroup/cpu.max"}));
}

}  // namespace
}  // namespace esym::cpu_quota
