// The buffer every layer passes values in.
#pragma once

#include <cstdint>
#include <vector>

#include "esym/runtime/huge_pages.hpp"

namespace esym {

// Residues that a product is formed from, in place. Growing them clears
// nothing (see NoClearAllocator): every new word is written before it is
// read.
using Residues = std::vector<std::uint32_t, NoClearAllocator<std::uint32_t>>;

}  // namespace esym
