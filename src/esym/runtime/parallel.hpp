// A small pool of worker threads for the loops of the product tree and of
// long transforms. Work is handed out as indices; the calling thread takes
// part, so one thread means no pool at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace esym::parallel {

// The most threads a count may ask for, from --threads or ESYM_THREADS.
inline constexpr std::size_t kMaxThreads = 1024;

// The count a text asks for: a decimal count in [1, kMaxThreads], or 0.
std::size_t thread_count(std::string_view text);

// What ESYM_THREADS asks for: its count, or 0 when it is unset or empty;
// `refused` is its value when it is not a count from 1 to kMaxThreads, else
// null. Allocates nothing.
struct Request {
  std::size_t count;
  const char* refused;
};
Request request() noexcept;

// The default count: ESYM_THREADS when it gives one, else one per processor
// this process may run on, at most its cgroup's CPU quota rounded up. Read
// once; a refused ESYM_THREADS is ignored with one line on standard error.
std::size_t default_threads();

// How many threads the loops below spread over, the caller included. Starts
// as default_threads().
std::size_t threads();

// Sets the count; 0 means default_threads(). Not while a loop runs.
void set_threads(std::size_t count);

// How many helper threads are running now, waiting for loops: their stacks
// are mapped already.
std::size_t helpers_started();

// How many threads a loop started here would use: threads(), or 1 inside the
// body of a loop.
std::size_t width();

namespace detail {
using Call = void (*)(const void* body, std::size_t index, std::size_t worker);
void run(std::size_t count, Call call, const void* body);
}  // namespace detail

// Calls body(i, worker) once for every i in [0, count), spread over the
// threads, and returns when every call has returned. worker, in
// [0, threads()), tells calls on different threads apart, for per-thread
// scratch. A loop started from inside a body runs on the calling thread.
// A body may throw: the loop then hands out no more indices, waits for the
// bodies still running, and rethrows the first exception on the caller.
template <class Body>
void for_each(std::size_t count, const Body& body) {
  detail::run(
      count,
      [](const void* b, std::size_t i, std::size_t worker) {
        (*static_cast<const Body*>(b))(i, worker);
      },
      &body);
}

// A thread's share of a loop over words is at least this long: waking a
// thread for less costs more than it saves, and more so the more threads
// wake. Passes split into as many shares as reach it (for_ranges below);
// transforms split into pieces no shorter (ntt.cpp). Chosen by BM_Pointwise
// on 16 threads and by esym on 2 and 15 threads; see docs/performance.md,
// pool.
inline constexpr std::size_t kShortestShare = std::size_t{1} << 14;

// Calls body(begin, end) on consecutive ranges that cover [0, n), one per
// thread or fewer, each a multiple of `grain` long except the last and, when
// there are several, at least kShortestShare. A span too short to share goes
// to body(0, n) on the calling thread.
template <class Body>
void for_ranges(std::size_t n, std::size_t grain, const Body& body) {
  const std::size_t parts = std::min(width(), n / std::max(grain, kShortestShare));
  if (parts <= 1) return body(std::size_t{0}, n);
  // At least a grain, n / parts being at least kShortestShare (the bound is
  // for the static analyser, which loses that).
  const std::size_t step = std::max(grain, (n / parts + grain - 1) / grain * grain);
  for_each((n + step - 1) / step,
           [&](std::size_t i, std::size_t) { body(i * step, std::min(n, (i + 1) * step)); });
}

}  // namespace esym::parallel
