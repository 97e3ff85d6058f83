/*
 * Computes elementary symmetric values, their weighted sums and the answer from spans of three
 * integer types, modulo MOD or a modulus the caller names. The public overloads fix the element
 * type and hand over to shared templates. Where a product is formed, a template checks the count,
 * then the memory, and only then fills a buffer of residues with room to grow, so a refusal costs
 * no work. The expanded buffer holds e_1 .. e_n reversed, without e_0 = 1. Products take one of
 * three routes: MOD, a prime with native transforms on the same tree, or the modulus:: functions.
 */
#include "esym/esym.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "esym/arith/mod_arith.hpp"
#include "esym/modulus/answer.hpp"
#include "esym/modulus/product.hpp"
#include "esym/reader/input.hpp"
#include "esym/runtime/memory.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/elementary.hpp"
#include "esym/tree/product_tree.hpp"

namespace esym {

namespace {

// The floor residue of any int, std::int64_t or std::uint64_t.
template <class T>
std::uint32_t residue(T v) {
  // Unsigned values take the plain remainder, since a std::uint64_t of 2^63 or more would not fit
  // a signed 64-bit type. Signed ones need to_residue(), because % keeps the sign of a negative
  // value: -1 must become 998244352, not -1.
  if constexpr (std::is_unsigned_v<T>)
    return static_cast<std::uint32_t>(v % static_cast<T>(MOD));
  else
    return static_cast<std::uint32_t>(to_residue(v));
}

// The residues of values, reversed when asked, on the threads: a 64-bit
// remainder is slow enough for a long input to feel it. Room is made for
// `reserve` words, so that the product grows the buffer in place.
template <class T>
Residues residues_of(std::span<const T> values, bool reverse = false, std::size_t reserve = 0) {
  const std::size_t n = values.size();
  Residues out;
  // Reserving before resizing makes one allocation serve both the values and the product's later
  // growth.
  out.reserve(std::max(n, reserve));
  out.resize(n);
  parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
    // Distinct i write distinct slots in either direction, so the ranges need no locking. With n =
    // 3 and reverse set, values[0] goes to out[2] and values[2] to out[0].
    for (std::size_t i = begin; i < end; ++i) out[reverse ? n - 1 - i : i] = residue(values[i]);
  });
  return out;
}

// Zero is refused as well as too many, because the weighted sum divides by n. Calls that only
// expand the product use require_at_most_max_count() instead, which lets an empty input through.
void require_count(std::size_t n) {
  if (n < 1 || n > static_cast<std::size_t>(kMaxCount))
    throw std::invalid_argument("esym needs between 1 and " + std::to_string(kMaxCount) +
                                " values");
}

// Memory a library call takes beside the product and its output: the
// weighted sum's terms per block and small allocations.
constexpr std::uint64_t kFixedBytes = std::uint64_t{1} << 20;

// Runs that map less than this are not checked: reading the limits would
// cost more than such a run.
constexpr std::uint64_t kUncheckedBytes = std::uint64_t{64} << 20;

// Throws OutOfMemory when a run over n values that takes `peak` bytes at
// most cannot fit.
void require_peak(std::size_t n, std::uint64_t peak) {
  // The count includes the calling thread, so at most threads - 1 helpers are still to start. With
  // 8 threads and 3 helpers running, to_start is 8 - 1 - 3 = 4. The min() keeps the subtraction
  // from wrapping when more helpers run than the count now asks for: 2 threads and 7 helpers give
  // 2 - 1 - 1 = 0.
  const std::size_t threads = parallel::threads();
  // The stacks of the helpers running already are in the address space.
  const std::size_t to_start = threads - 1 - std::min(threads - 1, parallel::helpers_started());
  const std::uint64_t stack = memory::thread_stack_bytes();
  // The stacks yet to be mapped count towards the threshold. With 7 helpers to start and stacks of
  // 8 MiB, they and the fixed 1 MiB make 57 MiB, so a run is let through unchecked only while its
  // own peak is below 7 MiB.
  if (peak + to_start * stack + kFixedBytes < kUncheckedBytes) return;
  memory::Need need;
  // The stacks are left out of the resident need but counted whole in the address space, where a
  // stack takes its full size however little of it is touched. What the process maps already
  // counts only there too.
  need.resident = peak + kFixedBytes;
  need.address_space = memory::address_space_in_use() + need.resident + to_start * stack;
  const memory::Limits limits = memory::limits();
  const std::optional<std::string> why = memory::shortfall(need, limits);
  if (!why.has_value()) return;
  std::string message = "n = " + std::to_string(n) + " " + *why;
  // The advice is added only when fewer threads would make the run fit. The question covers this
  // thread and the helpers to start, and the helpers already running are added back for
  // set_threads(). With 8 threads, 3 helpers running and to_start = 4, it asks about 5 threads; if
  // 2 fit, the message suggests 2 + 8 - 1 - 4 = 5.
  if (const std::optional<std::size_t> fit =
          memory::threads_that_fit(need, limits, to_start + 1, stack))
    message += ": " + memory::format_bytes(to_start * stack, memory::Round::kUp) +
               " of it for the stacks of " + std::to_string(threads) +
               " threads; try set_threads(" + std::to_string(*fit + threads - 1 - to_start) + ")";
  throw OutOfMemory(message);
}

// Throws OutOfMemory when a product of n values that keeps `wanted`
// coefficients, and `output` words beside its buffer, cannot fit.
void require_memory(std::size_t n, std::size_t wanted, std::size_t output, std::size_t prime = 0) {
  // The peak is the larger of two moments: while the product is being formed, with its scratch,
  // and afterwards, when the output stands beside the buffer. `output` counts words of sizeof(int)
  // bytes, so a caller with wider elements must convert.
  const std::uint64_t buffer =
      sizeof(std::uint32_t) * std::max(n, product_buffer_words(n, wanted, prime));
  require_peak(n, std::max<std::uint64_t>(product_bytes(n, wanted, parallel::threads(), prime),
                                          buffer + sizeof(int) * output));
}

// Throws std::length_error, where require_count() throws std::invalid_argument; callers can tell
// the two apart, so the checks are not interchangeable.
void require_at_most_max_count(std::size_t n) {
  if (n > static_cast<std::size_t>(kMaxCount))
    throw std::length_error("esym takes at most " + std::to_string(kMaxCount) + " values");
}

// Reduces the values into a buffer, expands the product there, then copies it out backwards behind
// e_0. For the values 2 and 3 the product is 1 + 5t + 6t^2: the buffer ends as {6, 5} and the
// result is {1, 5, 6}. The largest std::size_t as `wanted` asks for the whole product.
template <class T>
std::vector<int> elementary_of(std::span<const T> values) {
  require_at_most_max_count(values.size());
  const std::size_t n = values.size(), wanted = std::numeric_limits<std::size_t>::max();
  require_memory(n, wanted, n + 1);
  Residues reversed = residues_of(values, false, product_buffer_words(n, wanted));
  expand_product(reversed);
  std::vector<int> e(reversed.size() + 1);
  e[0] = 1;
  std::copy(reversed.rbegin(), reversed.rend(), e.begin() + 1);
  return e;
}

template <class T>
std::vector<int> low_elementary_of(std::span<const T> values, std::size_t max_degree) {
  // Besides taking the simpler path for a whole product, this keeps max_degree + 1 below from
  // wrapping to 0 when a caller passes the largest std::size_t to mean no limit.
  if (max_degree >= values.size()) return elementary_of(values);
  require_at_most_max_count(values.size());
  // Two outputs exist at once at the end, the residues in e and the vector of int made from them.
  // For max_degree = 2 that is 3 + 3 = 6 words.
  require_memory(values.size(), max_degree + 1, 2 * (max_degree + 1));
  Residues residues =
      residues_of(values, false, product_buffer_words(values.size(), max_degree + 1));
  const Residues e = low_elementary(residues, max_degree);
  return {e.begin(), e.end()};
}

// e_1 .. e_n reversed, as weighted_sum_of_reversed() takes them, and e_0.
template <class T>
struct ReversedE {
  // The empty case must be tested first, as e.size() - 1 would wrap around. A lone e_0 gives n =
  // 0, which require_count() refuses. From e = {1, 5, 6}, low becomes {6, 5} and leading 1.
  explicit ReversedE(std::span<const T> e) {
    if (e.empty()) throw std::invalid_argument("weighted_sum needs e_0 .. e_n");
    require_count(e.size() - 1);
    low = residues_of(e.subspan(1), true);
    leading = residue(e[0]);
  }
  // Leaves the members unchanged, which lets weighted_sums_of() call it from several threads on
  // one object.
  int sum(std::int64_t k) const { return weighted_sum_of_reversed(low, 0, low.size(), leading, k); }
  Residues low;
  std::uint32_t leading = 0;
};

// Reduces e once and evaluates the sum for each k over that one reversed copy. The results keep
// the order of ks, whichever way a sum was scheduled.
template <class T>
std::vector<int> weighted_sums_of(std::span<const T> e, std::span<const std::int64_t> ks) {
  const ReversedE<T> reversed(e);
  const std::size_t n = reversed.low.size();
  std::vector<int> sums(ks.size());
  // A sum long enough to split goes to all the threads; the short ones go to
  // the threads side by side, one sum each.
  std::vector<std::size_t> short_sums;
  // The long sums run here, one after another, and not inside for_each() below, because each
  // spreads over the threads by itself. Only the indices of the short ones are kept, so their
  // results still land in the right slots.
  for (std::size_t i = 0; i < ks.size(); ++i) {
    if (coefficients_used(n, ks[i]) > kSplitSumTerms)
      sums[i] = reversed.sum(ks[i]);
    else
      short_sums.push_back(i);
  }
  // Each task writes the slot of its own k, so the threads share only data they read.
  parallel::for_each(short_sums.size(), [&](std::size_t i, std::size_t) {
    sums[short_sums[i]] = reversed.sum(ks[short_sums[i]]);
  });
  return sums;
}

// Forms only the coefficients that k leaves a weight, and sizes both the memory check and the
// buffer by that number. For k = 2 the factor k (k-1) (k-2) is 0, so terms from j = 3 on vanish,
// while the j = 0 term cancels the leading e_n; e_(n-1) and e_(n-2) are what remains.
template <class T>
int answer_of(std::span<const T> values, std::int64_t k) {
  require_count(values.size());
  const std::size_t wanted = coefficients_used(values.size(), k);
  require_memory(values.size(), wanted, 0);
  Residues residues = residues_of(values, false, product_buffer_words(values.size(), wanted));
  return answer_in_place(residues, k);
}

// The floor residue modulo m of any int, std::int64_t or std::uint64_t.
template <class T>
std::uint64_t residue(T v, const ModArith& m) {
  // The cast keeps the signedness of T, which selects the matching overload of
  // ModArith::residue(). An int of -1 is widened as -1 and so reduces to M - 1, not to the residue
  // of a huge unsigned number.
  if constexpr (std::is_unsigned_v<T>)
    return m.residue(static_cast<std::uint64_t>(v));
  else
    return m.residue(static_cast<std::int64_t>(v));
}

// Modulo another M: the residues of values, reversed when asked, in a
// vector of words of W bits (W = 32 when M <= 2^32; Residues, the product
// tree's, with room for `reserve` words), and what each call does with them.
template <class Words, class T>
Words residues_modulo(std::span<const T> values, const ModArith& m, bool reverse = false,
                      std::size_t reserve = 0) {
  using W = typename Words::value_type;
  const std::size_t n = values.size();
  Words out;
  out.reserve(std::max(n, reserve));
  out.resize(n);
  // Each index is written once, whichever thread has it. The narrowing to W loses nothing as long
  // as W was chosen by with_word(), or the modulus is a native prime whose residues fit the words
  // of Residues.
  parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      out[reverse ? n - 1 - i : i] = static_cast<W>(residue(values[i], m));
  });
  return out;
}

// Calls body(W{}) with the word W that holds residues modulo m.
template <class Body>
auto with_word(const ModArith& m, const Body& body) {
  // The bound is inclusive: the largest residue modulo 2^32 is 2^32 - 1, which still fits 32 bits.
  // Both calls are compiled, and the conditional needs a common type, so body must return the same
  // type for either word.
  return m.modulus() <= (std::uint64_t{1} << 32) ? body(std::uint32_t{}) : body(std::uint64_t{});
}

// Returns e_0 .. e_D for D = min(max_degree, n) as 64-bit residues, choosing the route by the
// modulus. Each route checks memory for its own buffers before it reduces a value.
template <class T>
std::vector<std::uint64_t> elementary_modulo(std::span<const T> values, std::size_t max_degree,
                                             Modulus modulus) {
  // The int code gives the residues modulo MOD already, so they only need widening to 64 bits.
  if (modulus.value() == MOD) {
    const std::vector<int> e = low_elementary_of(values, max_degree);
    return {e.begin(), e.end()};
  }
  require_at_most_max_count(values.size());
  const ModArith m(modulus.value());
  const std::size_t n = values.size(), whole = std::numeric_limits<std::size_t>::max();
  if (const std::optional<std::size_t> prime = native_prime(modulus.value())) {
    // A prime with transforms of its own takes the tree MOD does.
    if (max_degree < n) {
      require_memory(n, max_degree + 1, 2 * (max_degree + 1), *prime);
      Residues residues = residues_modulo<Residues>(
          values, m, false, product_buffer_words(n, max_degree + 1, *prime));
      const Residues e = low_elementary(residues, max_degree, *prime);
      return {e.begin(), e.end()};
    }
    require_memory(n, whole, n + 1, *prime);
    Residues residues =
        residues_modulo<Residues>(values, m, false, product_buffer_words(n, whole, *prime));
    // The m values that are not 0 leave e_1 .. e_m reversed; e_(m+1) .. e_n are 0.
    expand_dropping_zeros_modulo(residues, *prime);
    // The buffer may have shrunk, so the result is sized by n and filled with zeros first. The
    // values {2, 0, 3} leave {6, 5} in the buffer and give {1, 5, 6, 0}. A value that is a
    // multiple of the prime counts as 0 here.
    std::vector<std::uint64_t> e(n + 1, 0);
    e[0] = 1;
    std::copy(residues.rbegin(), residues.rend(), e.begin() + 1);
    return e;
  }
  return with_word(m, [&](auto word) {
    using W = decltype(word);
    // Clamping comes before degree + 1 is formed, which would wrap to 0 for the largest
    // std::size_t.
    const std::size_t degree = std::min(n, max_degree);
    // Adds the three parts up: the reduced values, the scratch of the expansion, and the output at
    // 8 bytes a coefficient. For a million values in 32-bit words and the full degree, that is 4
    // MB, the scratch and 8 MB.
    require_peak(n, n * sizeof(W) +
                        modulus::expand_scratch_bytes(n, degree, m.modulus(), parallel::threads()) +
                        sizeof(std::uint64_t) * (degree + 1));
    modulus::Coefficients<W> residues = residues_modulo<modulus::Coefficients<W>>(
        values, m, false, modulus::expand_capacity(n, degree, m.modulus()));
    return modulus::elementary(residues, max_degree, m);
  });
}

// e_1 .. e_n reversed, as weighted_sum_of_reversed() takes them, and e_0,
// modulo M.
template <class T>
std::vector<std::uint64_t> weighted_sums_modulo(std::span<const T> e,
                                                std::span<const std::int64_t> ks, Modulus modulus) {
  if (modulus.value() == MOD) {
    const std::vector<int> sums = weighted_sums_of(e, ks);
    return {sums.begin(), sums.end()};
  }
  if (e.empty()) throw std::invalid_argument("weighted_sum needs e_0 .. e_n");
  require_count(e.size() - 1);
  const ModArith m(modulus.value());
  const std::size_t n = e.size() - 1;
  // Taken before e is reduced, so that an n without an inverse is refused early, and once for all
  // of ks. For M = 7 and n = 2 it is 4, as 2 * 4 = 8 leaves 1.
  const std::uint64_t inv_n = modulus::inverse_of_count(n, m);
  // These are 64-bit words for any M; the choice of a narrower word is made only where a product
  // is formed.
  const std::vector<std::uint64_t> low =
      residues_modulo<std::vector<std::uint64_t>>(e.subspan(1), m, true);
  const std::uint64_t leading = residue(e[0], m);
  std::vector<std::uint64_t> sums(ks.size());
  for (std::size_t i = 0; i < ks.size(); ++i)
    sums[i] = modulus::weighted_sum_of_reversed(std::span<const std::uint64_t>(low), n, leading,
                                                ks[i], inv_n, m);
  return sums;
}

// The counterpart of answer_of() for a named modulus. For the values 2 and 3, k = 1 and M = 7,
// only e_1 = 5 keeps a weight, 1/n is 4, and the answer is 20 mod 7 = 6.
template <class T>
std::uint64_t answer_modulo(std::span<const T> values, std::int64_t k, Modulus modulus) {
  if (modulus.value() == MOD) return static_cast<std::uint64_t>(answer_of(values, k));
  require_count(values.size());
  const ModArith m(modulus.value());
  const std::size_t n = values.size();
  const std::size_t wanted = modulus::coefficients_used(n, k, m);
  // No refusal of n is needed on this route: modulo a prime, a count without an inverse is a
  // multiple of it, and 1/n is then taken as 0.
  if (const std::optional<std::size_t> prime = native_prime(modulus.value())) {
    require_memory(n, wanted, 0, *prime);
    Residues residues =
        residues_modulo<Residues>(values, m, false, product_buffer_words(n, wanted, *prime));
    return answer_in_place_modulo(residues, k, *prime);
  }
  return with_word(m, [&](auto word) {
    using W = decltype(word);
    modulus::inverse_of_count(n, m);  // refuses an n with no inverse before any work
    // Unlike elementary_modulo(), no output is added, since the result is a single number. The
    // degree is the number of coefficients k uses, and the buffer's capacity below must be asked
    // for with the same number to match this check.
    require_peak(
        n, n * sizeof(W) + modulus::expand_scratch_bytes(n, modulus::coefficients_used(n, k, m),
                                                         m.modulus(), parallel::threads()));
    modulus::Coefficients<W> residues = residues_modulo<modulus::Coefficients<W>>(
        values, m, false,
        modulus::expand_capacity(n, modulus::coefficients_used(n, k, m), m.modulus()));
    return modulus::answer(residues, k, m);
  });
}

}  // namespace

// The range is checked once here, so the templates above take modulus.value() without testing it
// again. A modulus of 1 is refused along with 0.
Modulus::Modulus(std::uint64_t m) : value_(m) {
  if (m < 2 || m >= (std::uint64_t{1} << 62))
    throw std::invalid_argument("the modulus must be at least 2 and below 2^62, not " +
                                std::to_string(m));
}

// The overloads without a degree pass the largest std::size_t, which elementary_modulo() cuts down
// to n.
std::vector<std::uint64_t> elementary_symmetric(std::span<const int> values, Modulus m) {
  return elementary_modulo(values, std::numeric_limits<std::size_t>::max(), m);
}
std::vector<std::uint64_t> elementary_symmetric(std::span<const std::int64_t> values, Modulus m) {
  return elementary_modulo(values, std::numeric_limits<std::size_t>::max(), m);
}
std::vector<std::uint64_t> elementary_symmetric(std::span<const std::uint64_t> values, Modulus m) {
  return elementary_modulo(values, std::numeric_limits<std::size_t>::max(), m);
}
std::vector<std::uint64_t> elementary_symmetric(std::span<const int> values, std::size_t max_degree,
                                                Modulus m) {
  return elementary_modulo(values, max_degree, m);
}
std::vector<std::uint64_t> elementary_symmetric(std::span<const std::int64_t> values,
                                                std::size_t max_degree, Modulus m) {
  return elementary_modulo(values, max_degree, m);
}
std::vector<std::uint64_t> elementary_symmetric(std::span<const std::uint64_t> values,
                                                std::size_t max_degree, Modulus m) {
  return elementary_modulo(values, max_degree, m);
}
// The single k is viewed as a span of length one. It points at this function's own parameter,
// which outlives the call, and the result holds exactly one sum.
std::uint64_t weighted_sum(std::span<const int> e, std::int64_t k, Modulus m) {
  return weighted_sums_modulo(e, std::span<const std::int64_t>(&k, 1), m)[0];
}
std::uint64_t weighted_sum(std::span<const std::int64_t> e, std::int64_t k, Modulus m) {
  return weighted_sums_modulo(e, std::span<const std::int64_t>(&k, 1), m)[0];
}
std::uint64_t weighted_sum(std::span<const std::uint64_t> e, std::int64_t k, Modulus m) {
  return weighted_sums_modulo(e, std::span<const std::int64_t>(&k, 1), m)[0];
}
std::vector<std::uint64_t> weighted_sums(std::span<const int> e, std::span<const std::int64_t> ks,
                                         Modulus m) {
  return weighted_sums_modulo(e, ks, m);
}
std::vector<std::uint64_t> weighted_sums(std::span<const std::int64_t> e,
                                         std::span<const std::int64_t> ks, Modulus m) {
  return weighted_sums_modulo(e, ks, m);
}
std::vector<std::uint64_t> weighted_sums(std::span<const std::uint64_t> e,
                                         std::span<const std::int64_t> ks, Modulus m) {
  return weighted_sums_modulo(e, ks, m);
}
std::uint64_t answer(std::span<const int> values, std::int64_t k, Modulus m) {
  return answer_modulo(values, k, m);
}
std::uint64_t answer(std::span<const std::int64_t> values, std::int64_t k, Modulus m) {
  return answer_modulo(values, k, m);
}
std::uint64_t answer(std::span<const std::uint64_t> values, std::int64_t k, Modulus m) {
  return answer_modulo(values, k, m);
}

std::vector<int> elementary_symmetric(std::span<const int> values) { return elementary_of(values); }
std::vector<int> elementary_symmetric(std::span<const std::int64_t> values) {
  return elementary_of(values);
}
std::vector<int> elementary_symmetric(std::span<const std::uint64_t> values) {
  return elementary_of(values);
}

// Modulus has an explicit constructor, so a plain integer as second argument means max_degree and
// never a modulus.
std::vector<int> elementary_symmetric(std::span<const int> values, std::size_t max_degree) {
  return low_elementary_of(values, max_degree);
}
std::vector<int> elementary_symmetric(std::span<const std::int64_t> values,
                                      std::size_t max_degree) {
  return low_elementary_of(values, max_degree);
}
std::vector<int> elementary_symmetric(std::span<const std::uint64_t> values,
                                      std::size_t max_degree) {
  return low_elementary_of(values, max_degree);
}

// One sum needs no scheduling, so it skips weighted_sums_of(); the temporary lives until sum() has
// returned.
int weighted_sum(std::span<const int> e, std::int64_t k) { return ReversedE<int>(e).sum(k); }
int weighted_sum(std::span<const std::int64_t> e, std::int64_t k) {
  return ReversedE<std::int64_t>(e).sum(k);
}
int weighted_sum(std::span<const std::uint64_t> e, std::int64_t k) {
  return ReversedE<std::uint64_t>(e).sum(k);
}

std::vector<int> weighted_sums(std::span<const int> e, std::span<const std::int64_t> ks) {
  return weighted_sums_of(e, ks);
}
std::vector<int> weighted_sums(std::span<const std::int64_t> e, std::span<const std::int64_t> ks) {
  return weighted_sums_of(e, ks);
}
std::vector<int> weighted_sums(std::span<const std::uint64_t> e, std::span<const std::int64_t> ks) {
  return weighted_sums_of(e, ks);
}

int answer(std::span<const int> values, std::int64_t k) { return answer_of(values, k); }
int answer(std::span<const std::int64_t> values, std::int64_t k) { return answer_of(values, k); }
int answer(std::span<const std::uint64_t> values, std::int64_t k) { return answer_of(values, k); }

// The next call's memory check reads the new count, so lowering it also lowers the stacks that
// check has to allow for.
void set_threads(std::size_t count) { parallel::set_threads(count); }

std::size_t threads() { return parallel::threads(); }

}  // namespace esym
