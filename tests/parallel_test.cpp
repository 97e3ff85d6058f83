// The worker pool, and the product tree and transforms run over it: the
// answers must not depend on how many threads share the work.
#include "esym/runtime/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/esym.hpp"
#include "esym/tree/product_tree.hpp"
#include "reference.hpp"

namespace esym {
namespace {

// 1 runs everything inline; 2 and 3 split transforms one and two levels
// deep and take different paths between merging pairs and splitting them.
constexpr std::size_t kThreadCounts[] = {1, 2, 3, 5, 16};

class Parallel : public ::testing::Test {
 protected:
  void TearDown() override { parallel::set_threads(0); }
};

TEST_F(Parallel, EveryIndexRunsOnceOnAKnownWorker) {
  for (std::size_t threads : kThreadCounts) {
    parallel::set_threads(threads);
    for (std::size_t count : {0, 1, 2, 7, 1000}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> worker_in_range{true};
      parallel::for_each(count, [&](std::size_t i, std::size_t worker) {
        runs[i].fetch_add(1);
        if (worker >= parallel::threads()) worker_in_range = false;
      });
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(runs[i].load(), 1)
            << "index " << i << " of " << count << ", " << threads << " threads";
      EXPECT_TRUE(worker_in_range);
    }
  }
}

// Loops short enough that helpers often wake after the caller has done all
// the work and gone on to the next loop: each loop's bodies still run exactly
// once, and only while their loop runs.
TEST_F(Parallel, BackToBackLoopsEachRunTheirOwnBodies) {
  for (std::size_t threads : {2, 5, 16}) {
    parallel::set_threads(threads);
    for (int loop = 0; loop < 5000; ++loop) {
      const std::size_t count = 1 + static_cast<std::size_t>(loop) % (threads + 2);
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> open{true};
      std::atomic<bool> ran_late{false};
      parallel::for_each(count, [&](std::size_t i, std::size_t) {
        if (!open.load()) ran_late = true;
        runs[i].fetch_add(1);
      });
      open = false;
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(runs[i].load(), 1) << "loop " << loop << ", " << threads << " threads";
      ASSERT_FALSE(ran_late.load()) << "loop " << loop << ", " << threads << " threads";
    }
  }
}

// A helper that wakes on the caller's processor is moved off it by its
// affinity, which must then be what it was: two processors here, where the
// two threads often meet, and every body must find both in its mask.
TEST_F(Parallel, HelpersMovedOffTheCallersProcessorKeepTheirAffinity) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor: no helper is ever moved";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &two);
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  parallel::set_threads(2);  // its helper starts with the same two
  std::atomic<int> changed{0};
  for (int loop = 0; loop < 20000; ++loop)
    parallel::for_each(2, [&](std::size_t, std::size_t) {
      cpu_set_t mask;
      if (::sched_getaffinity(0, sizeof mask, &mask) != 0 || !CPU_EQUAL(&mask, &two)) ++changed;
    });
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  parallel::set_threads(0);  // one per processor again, counted from the whole set
  EXPECT_EQ(changed.load(), 0);
}

TEST_F(Parallel, NestedLoopsRunInline) {
  parallel::set_threads(4);
  std::vector<std::atomic<int>> runs(std::size_t{8} * 8);
  parallel::for_each(8, [&](std::size_t i, std::size_t) {
    EXPECT_EQ(parallel::width(), 1u);
    parallel::for_each(8, [&](std::size_t j, std::size_t) { runs[8 * i + j].fetch_add(1); });
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(parallel::width(), 4u);
}

// The caller is worker 0 and holds the pool for its loop: a loop it starts
// inside a body must run inline without touching the pool again.
TEST_F(Parallel, ALoopInsideABodyOnTheCallingThreadRunsInline) {
  parallel::set_threads(4);
  std::vector<std::atomic<int>> runs(std::size_t{64} * 8);
  std::atomic<bool> inline_on_caller{true};
  parallel::for_each(64, [&](std::size_t i, std::size_t worker) {
    if (worker != 0) return;
    parallel::for_each(8, [&](std::size_t j, std::size_t inner) {
      if (inner != 0) inline_on_caller = false;
      runs[8 * i + j].fetch_add(1);
    });
  });
  EXPECT_TRUE(inline_on_caller);
  for (const auto& r : runs) EXPECT_LE(r.load(), 1);
}

// A body that throws, on the caller or on a helper: for_each rethrows the
// first exception once no body runs any more, and the pool is as before.
TEST_F(Parallel, AThrowingBodyStopsTheLoopAndRethrowsOnTheCaller) {
  struct Case {
    const char* where;
    bool throw_on_caller;
  };
  for (const Case c : {Case{"caller", true}, Case{"helper", false}}) {
    parallel::set_threads(4);
    std::atomic<int> running{0};
    std::atomic<int> thrown{0};
    std::atomic<int> started{0};
    try {
      parallel::for_each(1000, [&](std::size_t, std::size_t worker) {
        started.fetch_add(1);
        running.fetch_add(1);
        if ((worker == 0) == c.throw_on_caller && thrown.fetch_add(1) == 0) {
          running.fetch_sub(1);
          throw std::runtime_error(c.where);
        }
        // Long enough that the other threads are still in a body when the
        // throw comes.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running.fetch_sub(1);
      });
      ADD_FAILURE() << c.where << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.where);
      EXPECT_EQ(running.load(), 0) << c.where << ": bodies still run after for_each returned";
      EXPECT_LT(started.load(), 1000) << c.where << ": indices handed out after the throw";
    }
    EXPECT_EQ(parallel::width(), 4u) << c.where;
    std::vector<std::atomic<int>> runs(100);
    parallel::for_each(runs.size(), [&](std::size_t i, std::size_t) { runs[i].fetch_add(1); });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << c.where;
  }
}

Residues expanded(const std::vector<int>& values, std::size_t wanted) {
  Residues c(values.begin(), values.end());
  expand_product(c, wanted);
  return c;
}

// Three chunks and a part on few threads (smaller chunks on more), so the
// levels above the chunks both merge pairs on threads and split transforms;
// kept coefficients below a chunk (products shared among threads), between
// one and two chunks, and above.
TEST_F(Parallel, TreeGivesTheSameProductOnAnyNumberOfThreads) {
  const std::vector<int> values = test::random_residues(3 * kChunk + 5);
  parallel::set_threads(1);
  const Residues full = expanded(values, values.size());
  for (int x : test::random_residues(3))
    ASSERT_EQ(test::monic_at(full, x), test::product_of_linear_factors_at(values, x))
        << "at x = " << x;
  for (std::size_t wanted : {values.size(), std::size_t{1000}, kChunk - 100, 2 * kChunk - 100}) {
    const Residues low(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(wanted));
    for (std::size_t threads : kThreadCounts) {
      parallel::set_threads(threads);
      EXPECT_EQ(expanded(values, wanted), low)
          << "wanted " << wanted << ", " << threads << " threads";
    }
  }
}

TEST_F(Parallel, LongTransformsAndProductsDoNotDependOnThreads) {
  const std::size_t n = std::size_t{1} << 18;
  const std::vector<int> a = test::random_residues(n), b = test::random_residues(n / 2 + 3);
  parallel::set_threads(1);
  std::vector<int> forward = a, inverse = a, product = a;
  FFT::DFT(forward, 1);
  FFT::DFT(inverse, -1);
  FFT::mult(product, b);
  for (std::size_t threads : kThreadCounts) {
    set_threads(threads);  // as the library's users set it
    std::vector<int> f = a, i = a, p = a;
    FFT::DFT(f, 1);
    FFT::DFT(i, -1);
    FFT::mult(p, b);
    EXPECT_EQ(f, forward) << threads << " threads";
    EXPECT_EQ(i, inverse) << threads << " threads";
    EXPECT_EQ(p, product) << threads << " threads";
  }
}

}  // namespace
}  // namespace esym
