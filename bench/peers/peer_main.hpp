// The frame every peer program shares with esym: the same input reader and
// the same weighted sum, so that only the product of the linear factors
// differs. A peer defines expand_with_peer(), which gets the residues a_i and
// returns e_{n-j} at index j (j < n), as esym's product tree does, and a
// main() that calls run_peer().
//
// A peer that also works modulo other M passes run_peer() an ExpandModulo
// and takes `--modulus M`, 2 <= M < 2^62, as its only argument, as esym does:
// for M != 998244353 the values are read with their own bits, reduced to
// floor residues modulo M, and the answer is esym's weighted sum modulo M.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/arith/mod_arith.hpp"
#include "esym/error.hpp"
#include "esym/modulus/answer.hpp"
#include "esym/reader/fast_path.hpp"
#include "esym/reader/input.hpp"
#include "esym/reader/source.hpp"
#include "esym/tree/answer.hpp"

std::vector<std::uint32_t> expand_with_peer(std::span<const std::uint32_t> values);

// prod (x + a_i) modulo M from residues a_i in [0, M): e_{n-j} at index j.
using ExpandModulo = std::vector<std::uint64_t> (*)(std::span<const std::uint64_t> residues,
                                                    std::uint64_t modulus);

namespace peer {

inline int answer_modulo(std::uint64_t modulus, ExpandModulo expand_modulo) {
  const esym::ModArith m(modulus);
  esym::FileDescriptorSource in(0, "standard input");
  esym::InputReader reader(in);
  const esym::Header header = reader.header();
  const auto n = static_cast<std::size_t>(header.n);
  const std::uint64_t inv_n = esym::modulus::inverse_of_count(n, m);
  std::vector<std::uint64_t> residues(n);
  {
    const esym::Residues bits = reader.values(0, esym::reader::kKeepBits);
    for (std::size_t i = 0; i < n; ++i)
      residues[i] = m.residue(std::int64_t{static_cast<std::int32_t>(bits[i])});
  }
  const std::vector<std::uint64_t> reversed = expand_modulo(residues, modulus);
  const std::uint64_t answer = esym::modulus::weighted_sum_of_reversed(
      std::span<const std::uint64_t>(reversed), n, 1, header.k, inv_n, m);
  std::printf("%llu\n", static_cast<unsigned long long>(answer));
  return 0;
}

// M from the command line, or 0 when it is not `--modulus M` with M in
// [2, 2^62).
inline std::uint64_t modulus_argument(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--modulus") != 0) return 0;
  std::uint64_t m = 0;
  const char* digits = argv[2];
  if (*digits == '\0' || std::strlen(digits) > 19) return 0;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return 0;
    m = m * 10 + static_cast<std::uint64_t>(*digits - '0');  // below 10^19: no overflow
  }
  return m >= 2 && m < (std::uint64_t{1} << 62) ? m : 0;
}

}  // namespace peer

// The peer's whole run; expand_modulo is null for a peer that works modulo
// 998244353 only.
inline int run_peer(int argc, char** argv, ExpandModulo expand_modulo) {
  std::uint64_t modulus = esym::MOD;
  if (argc > 1) {
    modulus = expand_modulo != nullptr ? peer::modulus_argument(argc, argv) : 0;
    if (modulus == 0) {
      std::fprintf(stderr,
                   expand_modulo != nullptr
                       ? "usage: %s [--modulus M], 2 <= M < 2^62\n"
                       : "usage: %s < input (it works modulo 998244353 only)\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    if (modulus != esym::MOD) return peer::answer_modulo(modulus, expand_modulo);
    esym::FileDescriptorSource in(0, "standard input");
    const esym::Input input = esym::read_input(in);
    const std::vector<std::uint32_t> reversed = expand_with_peer(input.values);
    std::printf("%d\n",
                esym::weighted_sum_of_reversed(reversed, 0, input.values.size(), 1, input.k));
    return 0;
  } catch (const esym::Error& e) {
    std::fprintf(stderr, "peer: %s\n", e.what());
    return 1;
  } catch (const std::domain_error& e) {
    std::fprintf(stderr, "peer: %s\n", e.what());
    return 1;
  }
}
