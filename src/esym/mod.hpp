// The field of the public interface, esym::MOD and esym::Pow; they live with
// the arithmetic.
#pragma once

#include "esym/arith/mod.hpp"  // IWYU pragma: export
