// The kernels of one set, built once for each transform prime in namespaces
// p0, p1, ... of the set's, and the set's tables of them, in the order of
// kTransformPrimes. A file of ntt/targets/ includes it inside its region,
// after it defines Vector<F> and kProduct (see butterflies.hpp).
#ifndef ESYM_TARGET_REGION
#error "kernels are included by a file of ntt/targets/, inside its target region"
#endif

#define ESYM_FIELD p0
#define ESYM_FIELD_INDEX 0
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p1
#define ESYM_FIELD_INDEX 1
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p2
#define ESYM_FIELD_INDEX 2
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p3
#define ESYM_FIELD_INDEX 3
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p4
#define ESYM_FIELD_INDEX 4
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p5
#define ESYM_FIELD_INDEX 5
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p6
#define ESYM_FIELD_INDEX 6
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX
#define ESYM_FIELD p7
#define ESYM_FIELD_INDEX 7
#include "esym/ntt/kernels/kernels.hpp"
#undef ESYM_FIELD
#undef ESYM_FIELD_INDEX

namespace esym::ntt::ESYM_TARGET {
static_assert(kTransformPrimes.size() == 8, "one namespace above for each transform prime");
constexpr KernelTables tables() {
  return {p0::table(), p1::table(), p2::table(), p3::table(),
          p4::table(), p5::table(), p6::table(), p7::table()};
}
}  // namespace esym::ntt::ESYM_TARGET
