#include "esym/runtime/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "esym/runtime/cpu_quota.hpp"

namespace esym::parallel {

namespace {

std::size_t available_processors() {
  cpu_set_t set;
  std::size_t processors = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    processors = static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  else
    processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min(processors, cpu_quota::processors().value_or(processors));
}

// A library call cannot be refused over a setting that changes no result;
// it says once what it does instead. (The program refuses such a value.)
std::size_t initial_default() {
  const Request wanted = request();
  if (wanted.count != 0) return wanted.count;
  const std::size_t processors = available_processors();
  if (wanted.refused != nullptr)
    std::fprintf(stderr,
                 "esym: ignoring ESYM_THREADS='%s' (not a count from 1 to %zu); using %zu\n",
                 wanted.refused, kMaxThreads, processors);
  return processors;
}

// Set on the pool's threads, and on a caller while its loop runs, so that a
// loop started inside a body runs inline instead of waiting on itself.
thread_local bool inside_loop = false;

// Waits until value differs from old, by the library's wait alone (a short
// spin, then sleep): neither a longer spin nor another way of waking made
// esym faster here (see docs/performance.md, pool).
template <class T>
T wait_for_change(const std::atomic<T>& value, T old) {
  for (;;) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    value.wait(old, std::memory_order_acquire);
  }
}

// The threads go where the system puts them: holding them to processors,
// or off the caller's, lost once another process was busy, every loop
// waiting for a helper held where it could not run (see
// docs/performance.md, pool).
//
// One nudge: the system may wake a helper on the caller's processor and
// leave it queued there, so a helper that wakes there steps off it
// (step_off): its affinity leaves that processor out for a moment, which
// moves it, and is then as it was, so it stays free to go anywhere. A move
// that took kSlowMove or more had to wait for another thread's turn, so the
// other processors are busy: the helper then stays where it is for
// kStillLoops loops.
class Pool {
 public:
  ~Pool() { stop(); }

  std::size_t threads() const { return threads_.load(std::memory_order_relaxed); }
  std::size_t started() const { return started_.load(std::memory_order_relaxed); }

  void set_threads(std::size_t count) {
    stop();
    threads_.store(count == 0 ? default_threads() : count, std::memory_order_relaxed);
  }

  void run(std::size_t count, detail::Call call, const void* body) {
    const std::size_t wanted = std::min(count, threads()) - (count > 0 ? 1 : 0);
    // Inside a body (where the caller may hold turn_ itself) the loop runs
    // inline. Otherwise one loop at a time: a caller that finds the pool busy
    // (another thread of the program is using it) does its loop alone.
    std::unique_lock<std::mutex> turn;
    if (wanted != 0 && !inside_loop) turn = std::unique_lock<std::mutex>(turn_, std::try_to_lock);
    const std::size_t helpers = turn.owns_lock() ? start_helpers(wanted) : 0;
    if (helpers == 0) {
      for (std::size_t i = 0; i < count; ++i) call(body, i, 0);
      return;
    }
    // No helper touches these until it has joined the loop at the gate, and
    // each has stopped touching them before it leaves.
    call_ = call;
    body_ = body;
    count_ = count;
    failure_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    next_.store(0, std::memory_order_relaxed);
    caller_cpu_.store(::sched_getcpu(), std::memory_order_relaxed);
    woken_.store(0, std::memory_order_relaxed);
    gate_.store(0, std::memory_order_release);  // open, no helper in it yet
    for (std::size_t i = 0; i < helpers; ++i) signal(*workers_[i]);
    {
      const InsideLoop inside;
      work(0);
      // The indices have run out: the gate closes, and only the helpers in
      // the loop are waited for. One that wakes later finds the gate closed
      // and sleeps again, so that a helper kept from running (another
      // process busy on its processor) does not hold up the loop. One not
      // yet awake may be queued behind the caller on this processor, so the
      // caller yields once to let it run and step off (see
      // docs/performance.md, pool).
      const std::uint32_t closed = gate_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
      if (woken_.load(std::memory_order_relaxed) < helpers) ::sched_yield();
      for (std::uint32_t gate = closed; gate != kClosed;) gate = wait_for_change(gate_, gate);
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  struct Worker {
    std::atomic<std::uint32_t> signals{0};  // bumped for each loop and to stop
    std::uint32_t still = 0;                // loops left before it steps off again
    std::thread thread;
  };

  // The current loop's gate: kClosed once its indices have run out, plus
  // the count of helpers in the loop.
  static constexpr std::uint32_t kClosed = std::uint32_t{1} << 31;

  static constexpr auto kSlowMove = std::chrono::microseconds(300);
  static constexpr std::uint32_t kStillLoops = 64;

  // Marks this thread as in a loop for its lifetime, however it ends.
  struct InsideLoop {
    InsideLoop() { inside_loop = true; }
    ~InsideLoop() { inside_loop = false; }
    InsideLoop(const InsideLoop&) = delete;
    InsideLoop& operator=(const InsideLoop&) = delete;
  };

  // Threads start when a loop first needs them. Where the system refuses
  // one (a process limit, or no memory for it), the pool makes do with those
  // it has. Everything that can fail comes before a thread starts: the list
  // has room for it already, so no running thread is ever dropped.
  // Returns how many of the wanted helpers there are.
  std::size_t start_helpers(std::size_t wanted) {
    try {
      workers_.reserve(wanted);
      while (workers_.size() < wanted) {
        auto worker = std::make_unique<Worker>();
        worker->thread =
            std::thread([this, w = worker.get(), id = workers_.size() + 1] { serve(*w, id); });
        workers_.push_back(std::move(worker));  // within the capacity: cannot throw
        started_.store(workers_.size(), std::memory_order_relaxed);
      }
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
      threads_.store(workers_.size() + 1, std::memory_order_relaxed);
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
    started_.store(0, std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_relaxed);
  }

  // A pool thread: helps with each loop it is signalled for.
  void serve(Worker& me, std::size_t id) {
    inside_loop = true;
    for (std::uint32_t seen = 0;;) {
      seen = wait_for_change(me.signals, seen);
      if (stopping_.load(std::memory_order_relaxed)) return;
      woken_.fetch_add(1, std::memory_order_relaxed);
      if (me.still > 0) {
        --me.still;
      } else if (!step_off(caller_cpu_.load(std::memory_order_relaxed))) {
        me.still = kStillLoops;
      }
      if (!join()) continue;
      work(id);
      if (gate_.fetch_sub(1, std::memory_order_acq_rel) == (kClosed | 1)) gate_.notify_one();
    }
  }

  // Enters the current loop unless its gate has closed. A helper woken for
  // one loop may join the next: it only runs that one's indices.
  bool join() {
    std::uint32_t gate = gate_.load(std::memory_order_relaxed);
    while ((gate & kClosed) == 0)
      if (gate_.compare_exchange_weak(gate, gate + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return true;
    return false;
  }

  // Moves the calling thread off processor `cpu` if it is there. Returns
  // false when the move took kSlowMove or more: it waited for another
  // thread's turn where it went.
  static bool step_off(int cpu) {
    if (cpu < 0 || ::sched_getcpu() != cpu) return true;
    cpu_set_t mask;
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) < 2) return true;
    cpu_set_t others = mask;
    CPU_CLR(cpu, &others);
    const auto start = std::chrono::steady_clock::now();
    if (::sched_setaffinity(0, sizeof others, &others) != 0) return true;
    ::sched_setaffinity(0, sizeof mask, &mask);
    return std::chrono::steady_clock::now() - start < kSlowMove;
  }

  // Runs indices of the current loop until none is left. The first body to
  // throw ends the loop early: no index is handed out after it, and its
  // exception waits in failure_ for the caller.
  void work(std::size_t id) noexcept {
    try {
      for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;)
        call_(body_, i, id);
    } catch (...) {
      next_.store(count_, std::memory_order_relaxed);
      if (!failed_.exchange(true, std::memory_order_relaxed)) failure_ = std::current_exception();
    }
  }

  std::atomic<std::size_t> threads_{default_threads()};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> started_{0};  // workers_.size(), for other threads to read
  std::mutex turn_;                      // held by the caller for a whole loop
  std::atomic<bool> stopping_{false};
  std::atomic<int> caller_cpu_{-1};  // where the caller started the current loop
  // The current loop.
  detail::Call call_ = nullptr;
  const void* body_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> gate_{kClosed};  // see kClosed
  std::atomic<std::size_t> woken_{0};         // helpers awake since it started
  std::atomic<bool> failed_{false};           // a body has thrown
  std::exception_ptr failure_;                // the first one's exception
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

std::size_t thread_count(std::string_view text) {
  std::size_t count = 0;
  if (text.empty() || text.size() > 4) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count <= kMaxThreads ? count : 0;
}

Request request() noexcept {
  const char* wanted = std::getenv("ESYM_THREADS");
  if (wanted == nullptr || *wanted == '\0') return {0, nullptr};
  const std::size_t count = thread_count(wanted);
  return {count, count == 0 ? wanted : nullptr};
}

std::size_t default_threads() {
  static const std::size_t count = initial_default();
  return count;
}

std::size_t threads() { return pool().threads(); }

std::size_t helpers_started() { return pool().started(); }

std::size_t width() { return inside_loop ? 1 : pool().threads(); }

void set_threads(std::size_t count) { pool().set_threads(count); }

namespace detail {
void run(std::size_t count, Call call, const void* body) { pool().run(count, call, body); }
}  // namespace detail

}  // namespace esym::parallel
