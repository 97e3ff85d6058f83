// Products of linear factors modulo any M, 2 <= M < 2^62: a tree of products
// whose merges multiply exactly, modulo as many transform primes as the
// exact coefficients need, recombine them (arith/crt.hpp) and reduce mod M.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "esym/arith/mod_arith.hpp"
#include "esym/runtime/huge_pages.hpp"  // NoClearAllocator

namespace esym::modulus {

// Which product the tree forms, and so which of its coefficients a
// truncated tree keeps.
//  kMonic: prod (t + a_i) = t^n + e_1 t^(n-1) + ... + e_n, stored from its
//    low end: e_n, e_(n-1), ..., e_1 (the leading 1 implied);
//  kComonic: prod (1 + a_i t) = 1 + e_1 t + ... + e_n t^n, stored from its
//    low end after the implied 1: e_1, e_2, ..., e_n.
enum class Form { kMonic, kComonic };

// Residues modulo M, one word of T each: every word a buffer grows by is
// written before it is read, so growing one clears nothing.
template <class T>
using Coefficients = std::vector<T, NoClearAllocator<T>>;

// Replaces the residues a_0 .. a_{n-1} modulo m.modulus() by the first
// min(n, keep) stored coefficients of their product in `form`. T is
// std::uint32_t when the modulus is at most 2^32, else std::uint64_t.
template <class T>
void expand(Coefficients<T>& values, const ModArith& m, Form form, std::size_t keep);

// The transform primes a product needs whose exact coefficients are sums of
// at most `terms` products of two residues below `modulus`: the fewest whose
// product exceeds terms * (modulus - 1)^2. 0 if even all of them fall short.
std::size_t primes_needed(std::uint64_t modulus, std::size_t terms);

// The words expand() grows the values to for n values kept to `keep`
// coefficients, as slack for the merges' buffers: reserved by the caller,
// they take no copy.
std::size_t expand_capacity(std::size_t n, std::size_t keep, std::uint64_t modulus);

// The bytes of the twiddle tables expand() leaves behind, in the transforms'
// cache, for the same n, keep and modulus: part of expand_scratch_bytes().
std::size_t expand_table_bytes(std::size_t n, std::size_t keep, std::uint64_t modulus);

// A bound on the bytes expand() takes beyond the values' own n words, for n
// values modulo `modulus` kept to `keep` coefficients, on `threads` threads.
std::size_t expand_scratch_bytes(std::size_t n, std::size_t keep, std::uint64_t modulus,
                                 std::size_t threads);

}  // namespace esym::modulus
