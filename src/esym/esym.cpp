#include "esym/esym.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "esym/reader/input.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

Residues residues_of(std::span<const int> values) {
  Residues out(values.size());
  std::transform(values.begin(), values.end(), out.begin(),
                 [](int v) { return static_cast<std::uint32_t>(to_residue(v)); });
  return out;
}

void require_count(std::size_t n) {
  if (n < 1 || n > static_cast<std::size_t>(kMaxCount))
    throw std::invalid_argument("esym needs between 1 and " + std::to_string(kMaxCount) +
                                " values");
}

}  // namespace

std::vector<int> elementary_symmetric(std::span<const int> values) {
  if (values.size() > static_cast<std::size_t>(kMaxCount))
    throw std::length_error("esym takes at most " + std::to_string(kMaxCount) + " values");
  Residues reversed = residues_of(values);
  expand_product(reversed);
  std::vector<int> e(reversed.size() + 1);
  e[0] = 1;
  std::copy(reversed.rbegin(), reversed.rend(), e.begin() + 1);
  return e;
}

int weighted_sum(std::span<const int> e, std::int64_t k) {
  if (e.empty()) throw std::invalid_argument("weighted_sum needs e_0 .. e_n");
  require_count(e.size() - 1);
  Residues reversed = residues_of(e.subspan(1));
  std::reverse(reversed.begin(), reversed.end());
  return weighted_sum_of_reversed(reversed, 0, reversed.size(),
                                  static_cast<std::uint32_t>(to_residue(e[0])), k);
}

int answer(std::span<const int> values, std::int64_t k) {
  require_count(values.size());
  Residues residues = residues_of(values);
  return answer_in_place(residues, k);
}

void set_threads(std::size_t count) { parallel::set_threads(count); }

}  // namespace esym
