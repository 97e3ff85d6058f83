#include "esym/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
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

// Waits until value differs from old. (The library's wait spins a little
// before it sleeps; spinning longer here measured no faster.)
template <class T>
T wait_for_change(const std::atomic<T>& value, T old) {
  for (;;) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    value.wait(old, std::memory_order_acquire);
  }
}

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
    const std::size_t wanted = std::min(count, threads_) - (count > 0 ? 1 : 0);
    const std::size_t helpers =
        wanted == 0 || inside_loop || !turn.owns_lock() ? 0 : start_helpers(wanted);
    if (helpers == 0) {
      for (std::size_t i = 0; i < count; ++i) call(body, i, 0);
      return;
    }
    // No helper touches these until it is signalled, and each has stopped
    // touching them before it counts itself out of pending_.
    call_ = call;
    body_ = body;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    pending_.store(helpers, std::memory_order_relaxed);
    for (std::size_t i = 0; i < helpers; ++i) signal(*workers_[i]);
    inside_loop = true;
    work(0);
    inside_loop = false;
    for (std::size_t left = helpers; left != 0;) left = wait_for_change(pending_, left);
  }

 private:
  struct Worker {
    std::atomic<std::uint32_t> signals{0};  // bumped for each loop and to stop
    std::thread thread;
  };

  // Threads start when a loop first needs them. Where the system refuses
  // one (a process limit, say), the pool makes do with those it has.
  // Returns how many of the wanted helpers there are.
  std::size_t start_helpers(std::size_t wanted) {
    try {
      while (workers_.size() < wanted) {
        auto worker = std::make_unique<Worker>();
        worker->thread =
            std::thread([this, w = worker.get(), id = workers_.size() + 1] { serve(*w, id); });
        workers_.push_back(std::move(worker));
      }
    } catch (const std::system_error&) {
      threads_ = workers_.size() + 1;
    }
    return std::min(wanted, workers_.size());
  }

  static void signal(Worker& w) {
    w.signals.fetch_add(1, std::memory_order_release);
    w.signals.notify_one();
  }

  void stop() {
    stopping_.store(true, std::memory_order_relaxed);
    for (auto& w : workers_) signal(*w);
    for (auto& w : workers_) w->thread.join();
    workers_.clear();
    stopping_.store(false, std::memory_order_relaxed);
  }

  // A pool thread: helps with each loop it is signalled for.
  void serve(Worker& me, std::size_t id) {
    inside_loop = true;
    for (std::uint32_t seen = 0;;) {
      seen = wait_for_change(me.signals, seen);
      if (stopping_.load(std::memory_order_relaxed)) return;
      work(id);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
  }

  void work(std::size_t id) {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;)
      call_(body_, i, id);
  }

  std::size_t threads_ = available_processors();
  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex turn_;  // held by the caller for a whole loop
  std::atomic<bool> stopping_{false};
  // The current loop.
  detail::Call call_ = nullptr;
  const void* body_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> pending_{0};  // helpers still in it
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
