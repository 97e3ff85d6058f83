#include "esym/modulus/crt_kernels.hpp"

#include <bit>
#include <cassert>

#include "esym/arith/transform_primes.hpp"

namespace esym::modulus {

namespace {
ShoupFactor factor(std::uint64_t w, std::uint64_t modulus) {
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>((w << 32) / modulus)};
}
ShoupFactor inverse(std::uint32_t a, std::uint32_t prime) {
  const ModArith field(prime);
  return factor(field.inverse(field.residue(std::uint64_t{a})), prime);
}
}  // namespace

bool Crt3Constants::takes(std::uint64_t modulus) {
  return modulus < kModulusBound ||
         (std::has_single_bit(modulus) && modulus <= (std::uint64_t{1} << 32));
}

Crt3Constants::Crt3Constants(std::uint64_t modulus) : m(static_cast<std::uint32_t>(modulus)) {
  assert(modulus >= 2 && takes(modulus));
  const std::uint32_t p0 = kTransformPrimes[0], p1 = kTransformPrimes[1], p2 = kTransformPrimes[2];
  p0_inverse_mod_p1 = inverse(p0, p1);
  p0_inverse_mod_p2 = inverse(p0, p2);
  p1_inverse_mod_p2 = inverse(p1, p2);
  if (modulus >= kModulusBound) {
    wrapping = true;
    mask = static_cast<std::uint32_t>(modulus - 1);
    p0_low = p0;
    p01_low = static_cast<std::uint32_t>(std::uint64_t{p0} * p1);
    return;
  }
  const ModArith arith(modulus);
  one_mod_m = factor(arith.residue(std::uint64_t{1}), modulus);
  p0_mod_m = factor(arith.residue(std::uint64_t{p0}), modulus);
  p01_mod_m = factor(arith.residue(std::uint64_t{p0} * p1), modulus);
}

Combine3 combine3_kernel() {
  switch (isa::active()) {
#if ESYM_X86_KERNELS
    case Isa::kAvx2:
    case Isa::kAvx2Shoup:
      return kAvx2Combine3;
    case Isa::kAvx512:
      return kAvx512Combine3;
#endif
    default:
      return nullptr;
  }
}

Recombiner::Recombiner(std::size_t count, const ModArith& m) : crt_(count, m) {
  if (count == 3 && Crt3Constants::takes(m.modulus())) three_.emplace(m.modulus());
}

template <class T>
void Recombiner::combine(const std::uint32_t* const* residues, std::size_t size, T* out) const {
  std::size_t done = 0;
  if constexpr (sizeof(T) == 4) {
    if (three_) {
      if (const Combine3 kernel = combine3_kernel())
        done = kernel(residues[0], residues[1], residues[2], size, out, *three_);
    }
  }
  if (done == size) return;
  const std::uint32_t* rest[Crt::kMaxCount] = {};
  for (std::size_t j = 0; j < crt_.count(); ++j) rest[j] = residues[j] + done;
  crt_.combine(rest, size - done, out + done);
}

template void Recombiner::combine<std::uint32_t>(const std::uint32_t* const*, std::size_t,
                                                 std::uint32_t*) const;
template void Recombiner::combine<std::uint64_t>(const std::uint32_t* const*, std::size_t,
                                                 std::uint64_t*) const;

}  // namespace esym::modulus
