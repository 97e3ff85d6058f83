#include "esym/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace esym::parallel {

namespace {

std::size_t available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Set on the pool's threads, and on a caller while its loop runs, so that a
// loop started inside a body runs inline instead of waiting on itself.
thread_local bool inside_loop = false;

class Pool {
 public:
  ~Pool() { stop(); }

  std::size_t threads() const { return threads_; }

  void set_threads(std::size_t count) {
    stop();
    threads_ = count == 0 ? available_processors() : count;
  }

  void run(std::size_t count, detail::Call call, const void* body) {
    // One loop at a time: a caller that finds the pool busy (another thread
    // of the program is using it) does its loop alone.
    std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    const std::size_t helpers = std::min(count, threads_) - (count > 0 ? 1 : 0);
    if (helpers == 0 || inside_loop || !turn.owns_lock()) {
      for (std::size_t i = 0; i < count; ++i) call(body, i, 0);
      return;
    }
    // Threads start when a loop first needs them.
    while (workers_.size() < helpers)
      workers_.emplace_back([this, id = workers_.size() + 1] { serve(id); });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return joined_ == 0; });  // stragglers of the last loop are out
      call_ = call;
      body_ = body;
      count_ = count;
      finished_ = 0;
      next_.store(0, std::memory_order_relaxed);
      ++generation_;
    }
    for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    inside_loop = true;
    const std::size_t mine = work(0);
    inside_loop = false;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ += mine;
    done_.wait(lock, [this] { return finished_ == count_; });
  }

 private:
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stopping_ = false;
  }

  // A pool thread: joins each loop it wakes up for, unless the loop is over.
  void serve(std::size_t id) {
    inside_loop = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      ++joined_;
      lock.unlock();
      const std::size_t mine = work(id);
      lock.lock();
      finished_ += mine;
      --joined_;
      done_.notify_all();
    }
  }

  // Runs indices of the current loop until none are left; returns how many.
  std::size_t work(std::size_t id) {
    std::size_t mine = 0;
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_; ++mine) call_(body_, i, id);
    return mine;
  }

  std::size_t threads_ = available_processors();
  std::vector<std::thread> workers_;
  std::mutex turn_;   // held by the caller for a whole loop
  std::mutex mutex_;  // guards the loop's description and the counters below
  std::condition_variable wake_, done_;
  detail::Call call_ = nullptr;
  const void* body_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t finished_ = 0;  // indices of the current loop that have run
  std::size_t joined_ = 0;    // pool threads inside work()
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

std::size_t threads() { return pool().threads(); }

std::size_t width() { return inside_loop ? 1 : pool().threads(); }

void set_threads(std::size_t count) { pool().set_threads(count); }

namespace detail {
void run(std::size_t count, Call call, const void* body) { pool().run(count, call, body); }
}  // namespace detail

}  // namespace esym::parallel
