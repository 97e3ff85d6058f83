// Plain references for the fuzz targets. They live in a file of their own,
// built without coverage instrumentation: they are the slow part of every
// run and nothing in them is worth exploring.
#pragma once

#include <cstdint>
#include <vector>

namespace esym::fuzz {

// The schoolbook product of any integers, as residues.
std::vector<int> schoolbook(const std::vector<int>& a, const std::vector<int>& b);

// e_0 .. e_n of prod (1 + a_i t), as residues.
std::vector<int> elementary(const std::vector<int>& values);

// The answer from its definition (as tests/reference.hpp has it).
int answer(const std::vector<int>& values, std::int64_t k);

}  // namespace esym::fuzz
