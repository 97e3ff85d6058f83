// The recombination of residues modulo three transform primes into residues
// modulo M < 2^31, or a power of two up to 2^32, with vector kernels
// (kernels/combine3.hpp, built in targets/), and Recombiner, which takes them
// where they serve and Crt's scalar loop elsewhere.
//
// Every step stays in 32-bit lanes: Garner's digits by Shoup products modulo
// the primes, as Crt does, then x mod M = t_0 + t_1 (p_0 mod M) +
// t_2 (p_0 p_1 mod M) with each term a Shoup product modulo M, which for any
// operand below 2^32 lies in [0, 2M) and so below 2^32 while M < 2^31; for a
// power of two, the same sum in wrapping arithmetic, masked.
//
// Any other count, M or output width takes the wide kernels
// (kernels/combine_wide.hpp): the same digits, then for an odd M the sum of
// the t_j c_j, c_j = p_0 ... p_{j-1} mod M, exact in two 64-bit words and
// reduced once by Montgomery's step, for an even one each term as a Shoup
// product modulo M in 64-bit lanes, reduced as the sum goes; either needs
// only 32x32->64 products since t_j < 2^32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "esym/arith/crt.hpp"
#include "esym/arith/mod_arith.hpp"
#include "esym/isa/isa.hpp"  // ESYM_X86_KERNELS

namespace esym::modulus {

// A fixed multiplier w below its modulus q with floor(w 2^32 / q).
struct ShoupFactor {
  std::uint32_t w = 0, quotient = 0;
};

// What the kernels need for one M in [2, 2^31), or a power of two up to
// 2^32, modulo which x is t_0 + t_1 p_0 + t_2 p_0 p_1 in wrapping 32-bit
// arithmetic, masked.
struct Crt3Constants {
  std::uint32_t m = 0;
  bool wrapping = false;
  std::uint32_t mask = 0;         // M - 1, when wrapping
  std::uint32_t p0_low = 0;       // p_0 mod 2^32
  std::uint32_t p01_low = 0;      // p_0 p_1 mod 2^32
  ShoupFactor p0_inverse_mod_p1;  // p_0^{-1} mod p_1
  ShoupFactor p0_inverse_mod_p2;  // p_0^{-1} mod p_2
  ShoupFactor p1_inverse_mod_p2;  // p_1^{-1} mod p_2
  ShoupFactor one_mod_m;          // 1 mod M, which reduces t_0
  ShoupFactor p0_mod_m;           // p_0 mod M
  ShoupFactor p01_mod_m;          // p_0 p_1 mod M

  static constexpr std::uint64_t kModulusBound = std::uint64_t{1} << 31;
  // Whether the kernels take M.
  static bool takes(std::uint64_t modulus);
  explicit Crt3Constants(std::uint64_t modulus);
};

// out[i] = x_i mod M for i < the returned count, the largest multiple of the
// kernel's lane count not past n, x_i being the integer below p_0 p_1 p_2
// with residues r0[i], r1[i], r2[i], each in [0, 2 p_j). Each out[i] is written
// after its residues are read, so out may be r0.
using Combine3 = std::size_t (*)(const std::uint32_t* r0, const std::uint32_t* r1,
                                 const std::uint32_t* r2, std::size_t n, std::uint32_t* out,
                                 const Crt3Constants& c);

#if ESYM_X86_KERNELS
extern const Combine3 kAvx2Combine3;
extern const Combine3 kAvx512Combine3;
#endif

// The kernel for the kernels in use (isa::active()): AVX-512 for avx512, AVX2
// for avx2 and avx2-shoup, none for portable and lanes16.
Combine3 combine3_kernel();

// What the wide kernels need for `count` primes (2 to Crt::kMaxCount) and any
// M < 2^62: Garner's inverses, and each c_j with floor(c_j 2^32 / M). For any
// t < 2^32, t c_j - floor(t floor(c_j 2^32 / M) / 2^32) M is in [0, 2M), so
// below 2^63, and is found modulo 2^64 from the words of c_j and M.
struct CrtWideConstants {
  std::size_t count;
  std::uint64_t m;
  // When p_0 <= 2M, t_0 < p_0 is in [0, 2M), where the kernels keep each
  // partial sum, as it is; otherwise it is a term like the others, c_0 = 1 mod M.
  bool first_digit_as_is;
  // inverse[j][i] = p_i^{-1} mod p_j for i < j.
  std::array<std::array<ShoupFactor, Crt::kMaxCount>, Crt::kMaxCount> inverse{};
  std::array<std::uint64_t, Crt::kMaxCount> prefix{};
  std::array<std::uint32_t, Crt::kMaxCount> prefix_quotient{};
  // For an odd M, the sum goes by one Montgomery reduction by 2^32 instead,
  // from the s_j = c_j 2^32 mod M, with M^{-1} mod 2^32.
  bool odd;
  std::uint32_t m_inverse = 0;
  std::array<std::uint64_t, Crt::kMaxCount> scaled{};

  CrtWideConstants(std::size_t count, const ModArith& m);
};

// As Combine3 for any count: out[i] = x_i mod M for i below the returned
// count, a multiple of the lane count, x_i the integer below p_0 ... p_{K-1}
// with residues residues[j][i] in [0, 2 p_j). The 32-bit outputs, for
// M <= 2^32 only, may be residues[0] (each vector is written after its
// residues are read); the 64-bit ones may overlap no input.
struct CombineWide {
  std::size_t (*to32)(const std::uint32_t* const* residues, std::size_t n, std::uint32_t* out,
                      const CrtWideConstants& c);
  std::size_t (*to64)(const std::uint32_t* const* residues, std::size_t n, std::uint64_t* out,
                      const CrtWideConstants& c);
};

#if ESYM_X86_KERNELS
extern const CombineWide kAvx2CombineWide;
extern const CombineWide kAvx512CombineWide;
#endif

// As combine3_kernel: null for portable and lanes16.
const CombineWide* combine_wide_kernel();

// Crt's recombination (arith/crt.hpp), by a vector kernel when the kernels in
// use have one: combine3 for three primes, the moduli Crt3Constants takes and
// 32-bit outputs, the wide kernels for everything else.
class Recombiner {
 public:
  Recombiner(std::size_t count, const ModArith& m);

  // As Crt::combine.
  template <class T>
  void combine(const std::uint32_t* const* residues, std::size_t size, T* out) const;

 private:
  // A multiple of every kernel's lane count: a call of this many coefficients
  // leaves no tail.
  static constexpr std::size_t kLastVector = 16;

  // The count a kernel took from the start, 0 when the kernels in use have none.
  template <class T>
  std::size_t by_kernel(const std::uint32_t* const* residues, std::size_t size, T* out) const;

  Crt crt_;
  std::optional<Crt3Constants> three_;  // when count == 3 and M < 2^31
  CrtWideConstants wide_;
};

}  // namespace esym::modulus
