/*
 * Keeps one atomic nanosecond total per phase: add() accumulates into it from whichever thread ran
 * the work, and summary() drains the totals into one line of text.
 */
#include "esym/runtime/phase_times.hpp"

#ifdef ESYM_PHASE_TIMES

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace esym::phase_times {

namespace {

std::array<std::atomic<std::int64_t>, kCount> nanoseconds{};

double take_seconds(Phase phase) {
  // Reading and clearing in one atomic step loses no time added meanwhile: it counts here or in
  // the next summary.
  return static_cast<double>(nanoseconds[phase].exchange(0)) * 1e-9;
}

}  // namespace

void add(Phase phase, std::chrono::steady_clock::duration elapsed) {
  nanoseconds[phase].fetch_add(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
      std::memory_order_relaxed);
}

std::string summary() {
  const double read = take_seconds(kRead), set_up = take_seconds(kSetUp);
  const double chunks = take_seconds(kChunks);
  const double leaves = take_seconds(kLeaves), chunk_levels = take_seconds(kChunkLevels);
  const double above = take_seconds(kLevelsAbove), cosets = take_seconds(kCosets);
  const double sum = take_seconds(kSum);
  // Thread time only sets the ratio: leaves 3 s and chunk levels 1 s split 2 s of kChunks into 1.5
  // s and 0.5 s. The test avoids 0/0.
  const double leaf_share = leaves + chunk_levels > 0 ? leaves / (leaves + chunk_levels) : 0;
  char line[256];
  std::snprintf(line, sizeof line,
                "esym: phases: read %.3f s, set-up %.3f s, leaves %.3f s, chunk levels %.3f s, "
                "levels above %.3f s, cosets %.3f s, sum %.3f s\n",
                read, set_up, chunks * leaf_share, chunks * (1 - leaf_share), above, cosets, sum);
  return line;
}

}  // namespace esym::phase_times

#endif
