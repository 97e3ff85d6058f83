// esym as a library: elementary symmetric values over MOD = 998244353 and the
// weighted sum that the esym program prints.
//
//   answer = e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  (mod MOD)
//
// where e_j is the coefficient of t^j in prod (1 + a_i t). Inputs may be any
// integers; they are taken as their floor residues modulo MOD. Each call
// that takes values or e comes for int, std::int64_t and std::uint64_t
// elements alike, and reduces each exactly, with the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "esym/export.hpp"
#include "esym/fft.hpp"
#include "esym/mod.hpp"

namespace esym {

// Thrown, before any work, by elementary_symmetric and answer when their run
// cannot fit in the memory this process may have: the machine's, its
// cgroup's limit, and under ulimit -v its address space, where the stacks of
// threads yet to start count too. what() says how much the run needs and
// how much there is, as the program does: "n = 100000000 needs about 1.2 GiB
// of memory, but this machine has 23.5 GiB (ulimit -v: 300 MiB)". A
// std::bad_alloc, as running out of memory would have been. Runs that map
// less than 64 MiB are not checked, which would cost more than they do.
class ESYM_API OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(const std::string& message)
      : message_(std::make_shared<const std::string>(message)) {}
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;  // copies without throwing
};

// e_0 .. e_n of the values, as residues: the coefficients of prod (1 + a_i t).
// Requires values.size() <= 2^31 - 1 (throws std::length_error otherwise);
// past 2^23 values the product is formed in blocks on cosets, in about 8 to
// 12 bytes a value.
ESYM_API std::vector<int> elementary_symmetric(std::span<const int> values);
ESYM_API std::vector<int> elementary_symmetric(std::span<const std::int64_t> values);
ESYM_API std::vector<int> elementary_symmetric(std::span<const std::uint64_t> values);

// e_0 .. e_D only, D = min(max_degree, n): the low D + 1 coefficients, formed
// by a tree of products truncated to them, in time O(n log^2 D) and little
// more memory than the values. Requires values.size() <= 2^31 - 1.
ESYM_API std::vector<int> elementary_symmetric(std::span<const int> values, std::size_t max_degree);
ESYM_API std::vector<int> elementary_symmetric(std::span<const std::int64_t> values,
                                               std::size_t max_degree);
ESYM_API std::vector<int> elementary_symmetric(std::span<const std::uint64_t> values,
                                               std::size_t max_degree);

// The weighted sum above from e = {e_0, ..., e_n}, n = e.size() - 1.
// Requires 1 <= n <= 2^31 - 1 (throws std::invalid_argument otherwise). 1/n
// is the inverse of n's residue, 0 when MOD divides n: the answer is then 0.
ESYM_API int weighted_sum(std::span<const int> e, std::int64_t k);
ESYM_API int weighted_sum(std::span<const std::int64_t> e, std::int64_t k);
ESYM_API int weighted_sum(std::span<const std::uint64_t> e, std::int64_t k);

// weighted_sum(e, k) for each k of ks, in order, over one reading of e.
// Requires 1 <= n <= 2^31 - 1, as weighted_sum does.
ESYM_API std::vector<int> weighted_sums(std::span<const int> e, std::span<const std::int64_t> ks);
ESYM_API std::vector<int> weighted_sums(std::span<const std::int64_t> e,
                                        std::span<const std::int64_t> ks);
ESYM_API std::vector<int> weighted_sums(std::span<const std::uint64_t> e,
                                        std::span<const std::int64_t> ks);

// The whole computation, as the program does it: same as
// weighted_sum(elementary_symmetric(values), k), in less memory: only the
// coefficients that k leaves a weight are formed.
// Requires 1 <= values.size() <= 2^31 - 1 (throws std::invalid_argument).
ESYM_API int answer(std::span<const int> values, std::int64_t k);
ESYM_API int answer(std::span<const std::int64_t> values, std::int64_t k);
ESYM_API int answer(std::span<const std::uint64_t> values, std::int64_t k);

// Another modulus M, 2 <= M < 2^62, for the overloads below that take one.
class ESYM_API Modulus {
 public:
  // Throws std::invalid_argument unless 2 <= m < 2^62.
  explicit Modulus(std::uint64_t m);
  std::uint64_t value() const noexcept { return value_; }

 private:
  std::uint64_t value_;
};

// The functions above modulo M: the values, e and k taken as their floor
// residues modulo M, the results residues in [0, M). Modulus(MOD) gives what
// the functions above give. weighted_sum, weighted_sums and answer divide by
// n: 1/n is 0 when M divides n, as above, and any other n that shares a
// factor with M has no inverse: they throw std::domain_error, naming n, M
// and the gcd, before any work.
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const int> values, Modulus m);
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const std::int64_t> values,
                                                         Modulus m);
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const std::uint64_t> values,
                                                         Modulus m);
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const int> values,
                                                         std::size_t max_degree, Modulus m);
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const std::int64_t> values,
                                                         std::size_t max_degree, Modulus m);
ESYM_API std::vector<std::uint64_t> elementary_symmetric(std::span<const std::uint64_t> values,
                                                         std::size_t max_degree, Modulus m);
ESYM_API std::uint64_t weighted_sum(std::span<const int> e, std::int64_t k, Modulus m);
ESYM_API std::uint64_t weighted_sum(std::span<const std::int64_t> e, std::int64_t k, Modulus m);
ESYM_API std::uint64_t weighted_sum(std::span<const std::uint64_t> e, std::int64_t k, Modulus m);
ESYM_API std::vector<std::uint64_t> weighted_sums(std::span<const int> e,
                                                  std::span<const std::int64_t> ks, Modulus m);
ESYM_API std::vector<std::uint64_t> weighted_sums(std::span<const std::int64_t> e,
                                                  std::span<const std::int64_t> ks, Modulus m);
ESYM_API std::vector<std::uint64_t> weighted_sums(std::span<const std::uint64_t> e,
                                                  std::span<const std::int64_t> ks, Modulus m);
ESYM_API std::uint64_t answer(std::span<const int> values, std::int64_t k, Modulus m);
ESYM_API std::uint64_t answer(std::span<const std::int64_t> values, std::int64_t k, Modulus m);
ESYM_API std::uint64_t answer(std::span<const std::uint64_t> values, std::int64_t k, Modulus m);

// The functions above (and FFT::mult and FFT::DFT on long inputs) spread
// their work over the environment's ESYM_THREADS (1 to 1024) threads, or
// where it is unset one per processor this process may run on, at most its
// cgroup's CPU quota rounded up; another ESYM_THREADS is ignored, with one
// line on standard error. This caps the count; 0 restores the default. Not
// while any of them runs.
ESYM_API void set_threads(std::size_t count);

// The count the functions above spread over now: set_threads()'s, or the
// default.
ESYM_API std::size_t threads();

}  // namespace esym
