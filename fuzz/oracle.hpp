// Plain references for the fuzz targets. They live in a file of their own,
// built without coverage instrumentation: they are the slow part of every
// run and nothing in them is worth exploring.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace esym::fuzz {

// The schoolbook product of any integers, as residues.
std::vector<int> schoolbook(const std::vector<int>& a, const std::vector<int>& b);

// e_0 .. e_n of prod (1 + a_i t), as residues.
std::vector<int> elementary(const std::vector<int>& values);

// The answer from its definition (as tests/reference.hpp has it).
int answer(const std::vector<int>& values, std::int64_t k);

// For operands too long for the quadratic references: p(x) for the
// coefficients p_0, p_1, ...; prod (x + a_i); and the monic polynomial with
// the low coefficients `low` (leading 1 implied) at x.
std::int64_t polynomial_at(const std::vector<int>& p, std::int64_t x);
std::int64_t linear_factors_at(const std::vector<int>& values, std::int64_t x);
std::int64_t monic_at(std::span<const std::uint32_t> low, std::int64_t x);

}  // namespace esym::fuzz
