// The pool starting its threads while allocations are refused. This binary
// replaces the global operator new, so it is a program of its own: every
// allocation on the test's thread can be made to fail from the n-th on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "esym/runtime/parallel.hpp"

namespace {

// Allocations this thread may still make before they are refused; negative:
// no limit.
thread_local long allocations_left = -1;

void* allocate(std::size_t size) {
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace esym {
namespace {

// Whichever allocation of the start-up is refused (the worker's record, the
// thread's own state, the list of workers), the loop runs every index once,
// on the threads that did start, and the process goes on.
TEST(PoolStart, ARefusedAllocationLeavesFewerThreads) {
  constexpr std::size_t kThreads = 4;
  std::size_t fewest = kThreads, most = 0;
  for (long allowed = 0; allowed < 16; ++allowed) {
    parallel::set_threads(kThreads);  // stops the threads of the last round
    std::vector<std::atomic<int>> runs(200);
    allocations_left = allowed;
    try {
      parallel::for_each(runs.size(), [&](std::size_t i, std::size_t) { runs[i].fetch_add(1); });
    } catch (const std::bad_alloc&) {
      allocations_left = -1;
      ADD_FAILURE() << "for_each threw with " << allowed << " allocations allowed";
      continue;
    }
    allocations_left = -1;
    for (std::size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i].load(), 1) << "index " << i << ", " << allowed << " allocations allowed";
    fewest = std::min(fewest, parallel::threads());
    most = std::max(most, parallel::threads());
  }
  // None at all (not even the list), and enough for every thread.
  EXPECT_EQ(fewest, 1u);
  EXPECT_EQ(most, kThreads);
}

}  // namespace
}  // namespace esym
