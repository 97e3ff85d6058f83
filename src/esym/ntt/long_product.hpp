// Products longer than the longest transform, modulo MOD or another native
// transform prime p (arith/native_fields.hpp), each function's `prime`.
//
// The transforms are at most 2^23 long (MOD - 1 = 119 * 2^23). A
// product C with more coefficients than that is found from its values on
// several cosets of the T-th roots of unity (T = 2^23 or shorter): on the
// coset g * {w^i}, w of order T, the values of C are the transform of
// C(g x) mod (x^T - 1), which is the pointwise product of the operands'
// transforms at that coset. Coset c uses g_c = g^c for g the field's least
// primitive root (3 for MOD), and with d_c = g_c^T,
//   C(g_c x) mod (x^T - 1) = sum_t g_c^t P_t(d_c) x^t,
//   P_t(Y) = sum_q C_{t + q T} Y^q.
// So r cosets give each P_t at r distinct points d_c (g^T has order
// (p - 1) / T), and r >= (coefficients of C) / T points determine it:
// one small r x r Vandermonde system, the same for every t. Up to
// (p - 1) / T cosets exist, so a product of up to p - 1 coefficients is
// formed this way (MOD - 1, or 20 * 2^23 modulo 167772161); a longer one is
// split (Karatsuba) into products that are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/runtime/huge_pages.hpp"

namespace esym {

// The most coefficients a product formed on cosets modulo MOD may have:
// every nonzero point of the field is used by then.
inline constexpr std::size_t kLongestCosetProduct = MOD - 1;

// The same modulo transform prime `prime` with transforms of `transform`:
// (p - 1) / transform whole cosets.
std::size_t longest_coset_product(std::size_t prime, std::size_t transform = kLongestTransform);

// The lengths the methods switch at; tests make them short, to reach every
// path with small inputs.
struct ProductLimits {
  std::size_t transform = kLongestTransform;  // a power of two
  // At most this, and at most longest_coset_product() of the prime.
  std::size_t coset_product = kLongestCosetProduct;
  // A whole product's memory may be 3 words a value and this many more
  // (16 MiB) before it is formed in smaller blocks (see product_tree.cpp).
  std::size_t spare_words = std::size_t{1} << 22;
};

// An operand: coefficients as plain residues, lowest first, and when `monic`
// a leading 1 after them that is not stored. Its degree is `length` when
// monic, `length - 1` otherwise.
struct Operand {
  const std::uint32_t* coefficients = nullptr;
  std::size_t length = 0;
  bool monic = false;
  // The operand's own place again, when it holds `transform` words that no
  // other operand shares and that the product may overwrite once it has
  // read them: the last coset is then formed there, without a buffer.
  std::uint32_t* room = nullptr;
};

// The values on the first coset, the T-th roots of unity themselves, of the
// product of the first `operands` operands: a transform of length T as
// ntt::forward() leaves it, modulo transform prime `prime`. A caller that has
// the operands' spectra already (the tree's blocks of T factors) saves a
// transform per operand this way.
class FirstCoset {
 public:
  explicit FirstCoset(std::size_t prime = 0) : prime_(prime) {}
  // Takes in one more operand's spectrum in Montgomery form, as the tree
  // keeps its spectra, in [0, 4p).
  void multiply(const std::uint32_t* spectrum, std::size_t transform);
  std::size_t operands() const { return operands_; }
  std::uint32_t* values() const { return values_.data(); }
  std::size_t prime() const { return prime_; }

 private:
  Words values_;
  std::size_t operands_ = 0;
  std::size_t prime_;
};

// The coefficients of the product of `operands` (at least one, none empty)
// that are not implied: all of them, or all but the leading 1 when every
// operand is monic, modulo native transform prime `prime`. Their count must
// be at most longest_coset_product(prime, transform). They are written
// to out, which may overlap the operands' coefficients: these are all read
// before out is written. With `first` (of the same prime), the first coset's
// values of the first first->operands() operands are taken from it.
void multiply_on_cosets(std::span<const Operand> operands, std::uint32_t* out,
                        std::size_t transform = kLongestTransform, FirstCoset* first = nullptr,
                        std::size_t prime = 0);

// How many coefficients multiply_on_cosets() writes for these operands.
std::size_t unknown_coefficients(std::span<const Operand> operands);

// a * b, of a.size() + b.size() - 1 coefficients, for plain residues of any
// lengths (none empty) modulo native transform prime `prime`: by one
// transform when it is short enough, on cosets up to the limits'
// coefficients, and split in halves beyond.
std::vector<std::uint32_t> long_product(std::span<const std::uint32_t> a,
                                        std::span<const std::uint32_t> b,
                                        const ProductLimits& limits = {}, std::size_t prime = 0);

// A bound on the words multiply_on_cosets() allocates for a product of
// `coefficients` coefficients, beyond its operands and out, with the
// FirstCoset's included.
std::size_t coset_product_words(std::size_t coefficients,
                                std::size_t transform = kLongestTransform);

}  // namespace esym
