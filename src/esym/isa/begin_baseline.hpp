// Opens a target region compiled for the baseline processor, for the sets of
// plain C++ (portable, lanes16); isa/end.hpp closes it. The rules of every
// region are in isa/isa.hpp.
#include "esym/isa/region_checks.hpp"
#define ESYM_TARGET_REGION 0
