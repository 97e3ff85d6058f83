// The reader's fast path for any processor: 64 bytes classified eight at a
// time in general-purpose registers (SSE2 where the compiler vectorises).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "esym/reader/fast_path.hpp"

#define ESYM_TARGET portable
#include "esym/isa/begin_baseline.hpp"
#include "esym/reader/kernels/plain_run.hpp"

namespace esym::reader::ESYM_TARGET {

Run plain_run(const char* p, const char* end, std::uint32_t* out, std::size_t max,
              std::uint64_t fold) {
  return plain_run<swar::classify_64>(p, end, out, max, fold);
}

std::size_t token_count(const char* p, const char* end) {
  return token_count<swar::classify_64>(p, end);
}

}  // namespace esym::reader::ESYM_TARGET

namespace esym::reader {
constinit const PlainRunKernels kPortablePlainRun = {&ESYM_TARGET::plain_run,
                                                     &ESYM_TARGET::token_count, &swar::classify_64};
}  // namespace esym::reader

#include "esym/isa/end.hpp"
