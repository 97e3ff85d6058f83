// The frame every peer program shares with esym: the same input reader and
// the same weighted sum, so that only the product of the linear factors
// differs. A peer defines expand_with_peer(), which gets the residues a_i and
// returns e_{n-j} at index j (j < n), as esym's product tree does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "esym/error.hpp"
#include "esym/reader/input.hpp"
#include "esym/reader/source.hpp"
#include "esym/tree/answer.hpp"

std::vector<std::uint32_t> expand_with_peer(std::span<const std::uint32_t> values);

int main() {
  try {
    esym::FileDescriptorSource in(0, "standard input");
    const esym::Input input = esym::read_input(in);
    const std::vector<std::uint32_t> reversed = expand_with_peer(input.values);
    std::printf("%d\n",
                esym::weighted_sum_of_reversed(reversed, 0, input.values.size(), 1, input.k));
    return 0;
  } catch (const esym::Error& e) {
    std::fprintf(stderr, "peer: %s\n", e.what());
    return 1;
  }
}
