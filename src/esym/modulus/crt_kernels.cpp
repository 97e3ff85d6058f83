/*
 * Prepares the multipliers that turn residues modulo several transform primes into one residue
 * modulo M, and chooses which code applies them. Recombiner builds its constants once, then for
 * each call asks for the kernel in use, lets it take whole vectors from the front, and finishes
 * what is left either with the same kernel on an overlapping window or with Crt's scalar loop. A
 * kernel's returned count is what links these stages: 0 means that nothing has been written yet.
 */
#include "esym/modulus/crt_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

#include "esym/arith/transform_primes.hpp"
#include "esym/modulus/kernel_in_use.hpp"

namespace esym::modulus {

namespace {
// Requires w < modulus and w < 2^32: the shift then stays within 64 bits and the quotient within
// 32. For w = 3 and modulus 7 the quotient is floor(3 * 2^32 / 7) = 1840700269.
ShoupFactor factor(std::uint64_t w, std::uint64_t modulus) {
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>((w << 32) / modulus)};
}
ShoupFactor inverse_factor(std::uint32_t a, std::uint32_t prime) {
  const ModArith field(prime);
  return factor(field.inverse(field.residue(std::uint64_t{a})), prime);
}
}  // namespace

// Powers of two below 2^31 already pass the first test, so the second adds just 2^31 and 2^32.
bool Crt3Constants::takes(std::uint64_t modulus) {
  return modulus < kModulusBound ||
         (std::has_single_bit(modulus) && modulus <= (std::uint64_t{1} << 32));
}

// For M = 2^32 the cast makes m zero, so the wrapping path has to work from mask, which is then
// all ones. That path returns early and leaves the three factors modulo M at zero.
Crt3Constants::Crt3Constants(std::uint64_t modulus) : m(static_cast<std::uint32_t>(modulus)) {
  assert(modulus >= 2 && takes(modulus));
  const std::uint32_t p0 = kTransformPrimes[0], p1 = kTransformPrimes[1], p2 = kTransformPrimes[2];
  p0_inverse_mod_p1 = inverse_factor(p0, p1);
  p0_inverse_mod_p2 = inverse_factor(p0, p2);
  p1_inverse_mod_p2 = inverse_factor(p1, p2);
  if (modulus >= kModulusBound) {
    wrapping = true;
    mask = static_cast<std::uint32_t>(modulus - 1);
    p0_low = p0;
    // Dropping the high half is harmless, as M divides 2^32 here.
    p01_low = static_cast<std::uint32_t>(std::uint64_t{p0} * p1);
    return;
  }
  const ModArith arith(modulus);
  one_mod_m = factor(arith.residue(std::uint64_t{1}), modulus);
  p0_mod_m = factor(arith.residue(std::uint64_t{p0}), modulus);
  p01_mod_m = factor(arith.residue(std::uint64_t{p0} * p1), modulus);
}

Combine3 combine3_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(kAvx2Combine3, kAvx512Combine3);
#else
  return nullptr;
#endif
}

CrtWideConstants::CrtWideConstants(std::size_t count, const ModArith& m)
    : count(count),
      m(m.modulus()),
      first_digit_as_is(kTransformPrimes[0] <= 2 * m.modulus()),
      odd(m.modulus() % 2 == 1) {
  assert(count >= 2 && count <= Crt::kMaxCount);
  if (odd) {
    // Newton's steps, each doubling the low bits right: M is its own inverse modulo 8.
    auto inverse = static_cast<std::uint32_t>(m.modulus());
    // The starting value is right to 3 bits, and the steps give 6, 12, 24 and 48, so the fourth is
    // needed to cover 32. For M = 3 the first step gives 3 * (2 - 9) = -21, and 3 * -21 = -63 is 1
    // modulo 64.
    for (int step = 0; step < 4; ++step)
      inverse *= 2 - static_cast<std::uint32_t>(m.modulus()) * inverse;
    m_inverse = inverse;
  }
  const std::uint64_t two_to_32 = m.residue(std::uint64_t{1} << 32);
  std::uint64_t c = m.residue(std::uint64_t{1});
  for (std::size_t j = 0; j < count; ++j) {
    prefix[j] = c;
    // The extra factor 2^32 cancels the division by 2^32 in the Montgomery reduction.
    scaled[j] = m.mul(c, two_to_32);
    // Below 2^32 as c < M.
    prefix_quotient[j] = static_cast<std::uint32_t>((ModArith::u128{c} << 32) / m.modulus());
    // Multiplied in only after c is stored, so prefix[j] holds the primes before j and prefix[0]
    // is 1.
    c = m.mul(c, m.residue(std::uint64_t{kTransformPrimes[j]}));
    for (std::size_t i = 0; i < j; ++i)
      inverse[j][i] = inverse_factor(kTransformPrimes[i], kTransformPrimes[j]);
  }
}

const CombineWide* combine_wide_kernel() {
#if ESYM_X86_KERNELS
  return kernel_in_use(&kAvx2CombineWide, &kAvx512CombineWide);
#else
  return nullptr;
#endif
}

// The wide constants are built even when three_ is set, because 64-bit outputs use them for three
// primes too.
Recombiner::Recombiner(std::size_t count, const ModArith& m) : crt_(count, m), wide_(count, m) {
  if (count == 3 && Crt3Constants::takes(m.modulus())) three_.emplace(m.modulus());
}

template <class T>
std::size_t Recombiner::by_kernel(const std::uint32_t* const* residues, std::size_t size,
                                  T* out) const {
  if constexpr (sizeof(T) == 4) {
    if (const Combine3 kernel = combine3_kernel(); kernel != nullptr && three_)
      return kernel(residues[0], residues[1], residues[2], size, out, *three_);
  }
  const CombineWide* kernel = combine_wide_kernel();
  if (kernel == nullptr) return 0;
  if constexpr (sizeof(T) == 4) {
    return kernel->to32(residues, size, out, wide_);
  } else {
    return kernel->to64(residues, size, out, wide_);
  }
}

template <class T>
void Recombiner::combine(const std::uint32_t* const* residues, std::size_t size, T* out) const {
  // May be 0 even with a kernel, when size is below its lane count; the scalar loop then does
  // everything.
  const std::size_t done = by_kernel(residues, size, out);
  if (done == size) return;
  const std::size_t count = crt_.count();
  if (done != 0 && size >= kLastVector) {
    // The tail past the kernel's last whole vector is the kernel's too, as
    // part of the last kLastVector coefficients, combined into a buffer of
    // which only the tail is kept (Crt's loop costs several times as much a
    // coefficient). When out is residues[0], the residues before the tail
    // may be outputs by now: their lanes go unused.
    std::array<const std::uint32_t*, Crt::kMaxCount> from{};
    // With size = 21 and done = 16, the window covers coefficients 5 to 20, and its last 5 results
    // go to out[16] onwards.
    for (std::size_t j = 0; j < count; ++j) from[j] = residues[j] + size - kLastVector;
    std::array<T, kLastVector> last;
    [[maybe_unused]] const std::size_t taken = by_kernel(from.data(), kLastVector, last.data());
    assert(taken == kLastVector);
    std::copy(last.end() - static_cast<std::ptrdiff_t>(size - done), last.end(), out + done);
    return;
  }
  const std::uint32_t* rest[Crt::kMaxCount] = {};
  // Starts at the first coefficient the kernel did not take, where residues[0] still holds inputs
  // even if out is the same array.
  for (std::size_t j = 0; j < count; ++j) rest[j] = residues[j] + done;
  crt_.combine(rest, size - done, out + done);
}

template void Recombiner::combine<std::uint32_t>(const std::uint32_t* const*, std::size_t,
                                                 std::uint32_t*) const;
template void Recombiner::combine<std::uint64_t>(const std::uint32_t* const*, std::size_t,
                                                 std::uint64_t*) const;

}  // namespace esym::modulus
