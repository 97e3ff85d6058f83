// The tree over a grid of (n, kept coefficients, threads) placed on the
// edges of its chunks and of its scratch, as the tree's constructor sizes
// them; meant to run under AddressSanitizer, which sees a merge that steps
// past its scratch. Every result must be the low coefficients of the whole
// product, itself checked at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <vector>

#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/product_tree.hpp"
#include "reference.hpp"

namespace esym {
namespace {

using Words = Residues;

// The tree's chunk for n factors on `threads` threads: kChunk, or less so that
// every thread has one, but not below kSmallestChunk.
std::size_t chunk_for(std::size_t n, std::size_t threads) {
  const std::size_t per_thread = std::bit_floor(std::bit_ceil(n) / threads);
  return std::min({kChunk, std::bit_ceil(n), std::max(kSmallestChunk, per_thread)});
}

// The kept counts where the scratch sizes change, for a tree whose buffer
// holds `whole` (a power of two) and whose chunk is `chunk`: at the
// schoolbook limit and the leaf pair (the second operand's 2 * kLeafSize);
// around the chunk, where truncated products stop fitting the chunk scratch
// and spectra above the chunks stop needing half the buffer; half the buffer;
// and no truncation.
std::set<std::size_t> kept_counts(std::size_t whole, std::size_t chunk) {
  std::set<std::size_t> keeps = {1,         kSchoolbookMaxKeep, 2 * ntt::kLeafSize,
                                 chunk / 4, chunk / 2,          chunk,
                                 2 * chunk, whole / 2,          whole};
  std::erase_if(keeps, [whole](std::size_t keep) { return keep > whole; });
  return keeps;
}

Words expanded(const Words& values, std::size_t wanted) {
  Words c = values;
  expand_product(c, wanted);
  return c;
}

// n just past the smallest chunk, three and a bit smallest chunks, exactly the
// largest chunk and one more, and three and a bit largest chunks; 1 to 64
// threads take the chunk from kChunk down to the smallest.
TEST(TreeGrid, EveryChunkAndScratchEdge) {
  for (std::size_t n :
       {kSmallestChunk + 1, 3 * kSmallestChunk + 5, kChunk, kChunk + 1, 3 * kChunk + 5}) {
    const std::vector<int> random = test::random_residues(n);
    const Words values(random.begin(), random.end());
    parallel::set_threads(1);
    const Words whole = expanded(values, n);
    for (int x : test::random_residues(2))
      ASSERT_EQ(test::monic_at(whole, x), test::product_of_linear_factors_at(random, x))
          << "n = " << n << ", at x = " << x;
    for (std::size_t threads : {1, 3, 16, 64}) {
      parallel::set_threads(threads);
      const std::size_t chunk = chunk_for(n, threads);
      for (std::size_t keep : kept_counts(std::bit_ceil(n), chunk)) {
        const std::size_t wanted = std::min(keep, n);
        const Words low(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(wanted));
        ASSERT_EQ(expanded(values, wanted), low) << "n = " << n << ", keep " << keep << ", "
                                                 << threads << " threads (chunk " << chunk << ")";
      }
    }
  }
  parallel::set_threads(0);
}

}  // namespace
}  // namespace esym
