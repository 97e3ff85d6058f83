// Where a run's time goes: wall time per phase, for the breakdown in
// docs/performance.md. Built in only with the CMake option ESYM_PHASE_TIMES;
// otherwise a Timer is empty and summary() returns nothing, so the hot paths
// pay nothing.
#pragma once

#include <string>

#ifdef ESYM_PHASE_TIMES
#include <chrono>
#endif

namespace esym::phase_times {

// kLeaves and kChunkLevels are timed on every thread that runs a chunk, so
// they add up thread time; summary() splits kChunks, the wall time of the
// whole chunk phase, between them in proportion.
// kSetUp is what comes between the read and the tree: the zeros dropped, the
// buffer cleared, the twiddle table grown. kCosets is the product of the
// tree's blocks past the longest transform.
enum Phase : int {
  kRead,
  kSetUp,
  kChunks,
  kLeaves,
  kChunkLevels,
  kLevelsAbove,
  kCosets,
  kSum,
  kCount
};

#ifdef ESYM_PHASE_TIMES

void add(Phase phase, std::chrono::steady_clock::duration elapsed);

// Adds its lifetime to a phase. Safe on any thread.
class Timer {
 public:
  explicit Timer(Phase phase) : phase_(phase), start_(std::chrono::steady_clock::now()) {}
  ~Timer() { add(phase_, std::chrono::steady_clock::now() - start_); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  Phase phase_;
  std::chrono::steady_clock::time_point start_;
};

// One line, "esym: phases: read 0.120 s, ...", and the totals cleared.
std::string summary();

#else

class Timer {
 public:
  explicit Timer(Phase) {}
};

inline std::string summary() { return {}; }

#endif

}  // namespace esym::phase_times
