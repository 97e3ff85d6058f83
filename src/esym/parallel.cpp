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
    if (threads_ == 1 || count < 2 || inside_loop || !turn.owns_lock()) {
      for (std::size_t i = 0; i < count; ++i) call(body, i, 0);
      return;
    }
    start();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      call_ = call;
      body_ = body;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      running_ = workers_.size();
      ++generation_;
    }
    wake_.notify_all();
    inside_loop = true;
    work(0);
    inside_loop = false;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void start() {
    if (!workers_.empty()) return;
    for (std::size_t id = 1; id < threads_; ++id) workers_.emplace_back([this, id] { serve(id); });
  }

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

  void serve(std::size_t id) {
    inside_loop = true;
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      work(id);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_one();
    }
  }

  void work(std::size_t id) {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) call_(body_, i, id);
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
  std::size_t running_ = 0;  // pool threads still in the current loop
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
