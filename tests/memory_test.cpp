/*
 * Checks how a memory need is weighed against the limits on a process: reading cgroup limits,
 * printing byte counts, wording a shortfall and working out how many threads would still fit. The
 * cgroup, formatting, shortfall and thread-count tests are tables of literal inputs, with cgroup
 * files served from a map, so their results don't depend on the host. The last three tests
 * question the running process and compare the answers with sysconf, getrlimit, mmap and pthread.
 * One of them lowers a process-wide limit and must restore it before anything else runs.
 */
#include "esym/runtime/memory.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

namespace esym::memory {
namespace {

// Both units are 64-bit so that products such as 16 * kGiB, which is 2^34, don't wrap.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(Memory, ParsesCgroupLimitFiles) {
  struct Case {
    std::string contents;
    std::optional<std::uint64_t> limit;
  };
  // Whitespace around one number is accepted, but a suffix, a sign or a second number makes the
  // whole text no limit. A limit of 0 is a real limit, distinct from nullopt. The cut-off is
  // exact: 2^62 - 1 is still a limit and 2^62 is not.
  const Case cases[] = {
      {"1073741824\n", kGiB},
      {"  4096", 4096},
      {"0\n", 0},
      {"max\n", std::nullopt},                  // v2: none
      {"9223372036854771712\n", std::nullopt},  // v1: none, 2^63 less a page
      {"4611686018427387904", std::nullopt},    // 2^62: as good as none
      {"4611686018427387903", (std::uint64_t{1} << 62) - 1},
      {"99999999999999999999999\n", std::nullopt},  // beyond 64 bits
      {"", std::nullopt},
      {"12k\n", std::nullopt},
      {"-1\n", std::nullopt},
      {"1 2\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cgroup_limit(c.contents), c.limit) << c.contents;
}

// A cgroup tree of files, and the files asked for, in order.
struct FakeSystem {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  // The returned function keeps a pointer to this object, so the FakeSystem must outlive it. Each
  // path is recorded before the lookup, so files that don't exist appear in asked too.
  ReadFile reader() {
    return [this](const std::string& path) -> std::optional<std::string> {
      asked.push_back(path);
      const auto file = files.find(path);
      if (file == files.end()) return std::nullopt;
      return file->second;
    };
  }
};

TEST(Memory, CgroupLimitIsTheTightestFromTheProcessUp) {
  struct Case {
    std::string what, membership;
    std::map<std::string, std::string> files;
    std::optional<std::uint64_t> limit;
  };
  // The smallest number found on the way up wins, wherever it sits: 500 beats the parent's 1000,
  // while "max" on the child leaves the parent's 1000 in force. A missing file is passed over,
  // which is how /docker/x falls back to the file at the mount's root. The controller name must
  // match a whole comma-separated entry, so "cpu,memory" counts and "memory_x" does not.
  const Case cases[] = {
      {"v2, the parent's",
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/memory.max", "max\n"}, {"/sys/fs/cgroup/a/memory.max", "1000\n"}},
       1000},
      {"v2, its own below the parent's",
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/memory.max", "500\n"}, {"/sys/fs/cgroup/a/memory.max", "1000\n"}},
       500},
      {"v2, a container's root", "0::/\n", {{"/sys/fs/cgroup/memory.max", "2048\n"}}, 2048},
      {"v2, none set", "0::/a\n", {{"/sys/fs/cgroup/a/memory.max", "max\n"}}, std::nullopt},
      {"v1, its own",
       "4:memory:/docker/x\n3:cpu:/\n",
       {{"/sys/fs/cgroup/memory/docker/x/memory.limit_in_bytes", "268435456\n"}},
       256 * kMiB},
      {"v1, host path in a container: the mount's root",
       "4:memory:/docker/x\n",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}},
       256 * kMiB},
      {"v1, none set",
       "4:memory:/p\n",
       {{"/sys/fs/cgroup/memory/p/memory.limit_in_bytes", "9223372036854771712\n"}},
       std::nullopt},
      {"v1, co-mounted",
       "5:cpu,memory:/p\n",
       {{"/sys/fs/cgroup/memory/p/memory.limit_in_bytes", "77\n"}},
       77},
      {"v1 and v2 both, the tighter",
       "4:memory:/p\n0::/q\n",
       {{"/sys/fs/cgroup/memory/p/memory.limit_in_bytes", "300\n"},
        {"/sys/fs/cgroup/q/memory.max", "200\n"}},
       200},
      {"not the memory controller",
       "4:memory_x:/p\n9:name=systemd:/p\n",
       {{"/sys/fs/cgroup/memory/p/memory.limit_in_bytes", "77\n"}},
       std::nullopt},
      {"no membership", "", {}, std::nullopt},
      {"malformed lines", "garbage\n0:/x\n\n", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The system is built afresh for each case, from a copy of its files.
    FakeSystem system{c.files, {}};
    EXPECT_EQ(cgroup_limit(c.membership, system.reader()), c.limit) << c.what;
  }
}

TEST(Memory, CgroupLimitWalksUpToTheRoot) {
  FakeSystem system;
  // No files exist here, so the result is nullopt and asked shows the full walk. The trailing
  // slash of /a/b/ must not produce an empty step or a doubled slash.
  EXPECT_EQ(cgroup_limit("0::/a/b/\n4:memory:/c\n", system.reader()), std::nullopt);
  EXPECT_EQ(system.asked, (std::vector<std::string>{
                              "/sys/fs/cgroup/a/b/memory.max",
                              "/sys/fs/cgroup/a/memory.max",
                              "/sys/fs/cgroup/memory.max",
                              "/sys/fs/cgroup/memory/c/memory.limit_in_bytes",
                              "/sys/fs/cgroup/memory/memory.limit_in_bytes",
                          }));
}

TEST(Memory, FormatsBytesInBinaryUnits) {
  struct Case {
    std::uint64_t bytes;
    std::string down, up;
  };
  // One decimal is shown below 100 of a unit and none from 100 on; plain bytes have none. 1025
  // bytes is just over 1.0 KiB, so it prints as 1.0 down and 1.1 up. Rounding up can cross into
  // the next form or unit: one byte short of 100 MiB becomes "100 MiB", and one byte short of 1024
  // MiB becomes "1.0 GiB" instead of "1024 MiB".
  const Case cases[] = {
      {0, "0 B", "0 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1.0 KiB", "1.0 KiB"},
      {1025, "1.0 KiB", "1.1 KiB"},
      {300 * kMiB, "300 MiB", "300 MiB"},
      {300 * kMiB + 1, "300 MiB", "301 MiB"},
      {3 * kGiB / 2, "1.5 GiB", "1.5 GiB"},
      {25272786944, "23.5 GiB", "23.6 GiB"},  // 6170114 pages of 4 KiB
      {100 * kMiB - 1, "99.9 MiB", "100 MiB"},
      {1024 * kMiB - 1, "1023 MiB", "1.0 GiB"},
      {std::uint64_t{1} << 62, "4.0 EiB", "4.0 EiB"},
      {~std::uint64_t{0}, "15.9 EiB", "16.0 EiB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_bytes(c.bytes, Round::kDown), c.down) << c.bytes;
    EXPECT_EQ(format_bytes(c.bytes, Round::kUp), c.up) << c.bytes;
  }
}

TEST(Memory, ShortfallNamesTheNeedAndEveryLimitSet) {
  struct Case {
    std::string what;
    // The first member of Need is the resident need, held against physical memory and the cgroup
    // limit; the second is the address space, held only against ulimit -v. Limits lists physical,
    // cgroup and address space in that order.
    Need need;
    Limits limits;
    std::optional<std::string> shortfall;
  };
  const Limits plain{16 * kGiB, std::nullopt, std::nullopt};
  const Limits cgroup{16 * kGiB, kGiB, std::nullopt};
  const Limits ulimit{16 * kGiB, std::nullopt, 300 * kMiB};
  const Limits both{16 * kGiB, kGiB, 300 * kMiB};
  // A need equal to its limit fits; one byte more does not. With 16 GiB present, 17 GiB of address
  // space is no shortfall, because no ulimit is set. The message quotes the need that broke its
  // limit, and the resident one when both do: 2.0 GiB in the last case, not 3.0.
  const Case cases[] = {
      {"fits", {kGiB, 2 * kGiB}, plain, std::nullopt},
      {"fits exactly", {16 * kGiB, 17 * kGiB}, plain, std::nullopt},
      {"physical memory",
       {16 * kGiB + 1, 17 * kGiB},
       plain,
       "needs about 16.1 GiB of memory, but this machine has 16.0 GiB"},
      {"what there is rounded down, the need up",
       {24 * kGiB + 1, 25 * kGiB},
       {25272786944, std::nullopt, std::nullopt},
       "needs about 24.1 GiB of memory, but this machine has 23.5 GiB"},
      {"the cgroup",
       {3 * kGiB / 2, 2 * kGiB},
       cgroup,
       "needs about 1.5 GiB of memory, but this machine has 16.0 GiB (cgroup limit: 1.0 GiB)"},
      {"within the cgroup", {kGiB, 20 * kGiB}, cgroup, std::nullopt},
      {"the address space: its need",
       {200 * kMiB, 400 * kMiB},
       ulimit,
       "needs about 400 MiB of memory, but this machine has 16.0 GiB (ulimit -v: 300 MiB)"},
      {"within the address space", {200 * kMiB, 300 * kMiB}, ulimit, std::nullopt},
      {"both limits, the resident need",
       {2 * kGiB, 3 * kGiB},
       both,
       "needs about 2.0 GiB of memory, but this machine has 16.0 GiB (cgroup limit: 1.0 GiB, "
       "ulimit -v: 300 MiB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortfall(c.need, c.limits), c.shortfall) << c.what;
}

// Fewer threads are suggested only where the stacks alone are what does not
// fit, and as many as then fit.
TEST(Memory, ThreadsThatFitBesideTheRun) {
  struct Case {
    std::string what;
    Need need;
    Limits limits;
    // Counts the calling thread, whose stack is not in the need: 16 threads go with 15 stacks.
    std::size_t threads;
    std::optional<std::size_t> fit;
  };
  const std::uint64_t stack = 8 * kMiB;
  const Limits ulimit{16 * kGiB, std::nullopt, 300 * kMiB};
  // 100 MiB mapped beside 1023 stacks: room for 25 stacks, 26 threads.
  const Need stacks{50 * kMiB, 100 * kMiB + 1023 * stack};
  // In the last case 299 of 300 MiB are taken before any stack, and the 1 MiB left holds no 8 MiB
  // stack, so only the caller remains and the answer is 1. With 400 MiB needed before any stack,
  // no thread count helps and nothing is suggested.
  const Case cases[] = {
      {"the stacks alone", stacks, ulimit, 1024, 26},
      {"no address-space limit",
       stacks,
       {16 * kGiB, std::nullopt, std::nullopt},
       1024,
       std::nullopt},
      {"fits as it is", {50 * kMiB, 100 * kMiB + 15 * stack}, ulimit, 16, std::nullopt},
      {"too much without the stacks",
       {50 * kMiB, 400 * kMiB + 1023 * stack},
       ulimit,
       1024,
       std::nullopt},
      {"the resident need is short too",
       {20 * kGiB, 100 * kMiB + 1023 * stack},
       ulimit,
       1024,
       std::nullopt},
      {"one thread has no stack to spare", {50 * kMiB, 400 * kMiB}, ulimit, 1, std::nullopt},
      {"room for none beside the caller", {50 * kMiB, 299 * kMiB + 3 * stack}, ulimit, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(threads_that_fit(c.need, c.limits, c.threads, stack), c.fit) << c.what;
}

TEST(Memory, ReadsThisProcessesLimits) {
  const Limits before = limits();
  EXPECT_EQ(before.physical, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
  // A soft limit far above anything a test maps, even a sanitized one, put back after.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  // With a limit already in force, before.address_space would hold a value and the nullopt
  // expected below would fail.
  if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "ulimit -v is set already";
  const rlim_t pebibyte = rlim_t{1} << 50;
  rlimit lowered = saved;
  // A soft limit may not exceed the hard one, or setrlimit fails, so a hard limit below 2^50 is
  // used instead.
  lowered.rlim_cur = std::min(pebibyte, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  const Limits under = limits();
  // Restored before the comparisons, so a failed expectation cannot leave the lowered limit to
  // later tests.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(before.address_space, std::nullopt);
  EXPECT_EQ(under.address_space, lowered.rlim_cur);
  EXPECT_EQ(under.cgroup, before.cgroup);
}

TEST(Memory, CountsTheAddressSpaceMappedNow) {
  constexpr std::size_t kBytes = 64 * kMiB;
  const std::uint64_t before = address_space_in_use();
  // PROT_NONE reserves address space without using memory, so the count must rise by 64 MiB
  // although no page is touched.
  void* const map = mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::uint64_t during = address_space_in_use();
  munmap(map, kBytes);
  // The heap may grow or be trimmed by a few pages between the two readings.
  constexpr std::uint64_t kSlack = kMiB;
  EXPECT_GT(before, 0u);
  // The slack is added on the left because subtracting it from unsigned values could wrap.
  EXPECT_GE(during + kSlack, before + kBytes);
  EXPECT_LT(during, before + kBytes + kSlack);
}

// The stack a thread is given is the one counted for it.
TEST(Memory, KnowsTheStackOfANewThread) {
  std::size_t stack = 0;
  // Joining at once ends the thread before stack is read and keeps the captured reference valid.
  // If the attributes can't be read, stack stays 0.
  std::thread([&] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }).join();
  EXPECT_EQ(thread_stack_bytes(), stack);
}

}  // namespace
}  // namespace esym::memory
