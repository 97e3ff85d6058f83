// FFT::mult and the product tree on fuzz-chosen operands, with every transform
// kernel this machine can run: short operands against the plain quadratic
// product, long ones (past the largest chunk of the tree) at random points.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/isa/isa.hpp"
#include "esym/ntt/fft.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/product_tree.hpp"
#include "oracle.hpp"

namespace {

// Reads little-endian words from the fuzz input, zero past its end.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t word(std::size_t bytes) {
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      x |= std::uint64_t{pos_ < size_ ? data_[pos_++] : 0u} << (8 * i);
    return x;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what, std::size_t la, std::size_t lb) {
  std::fprintf(stderr, "fuzz_mult: %s (lengths %zu, %zu, kernels %s, %zu threads)\n", what, la, lb,
               esym::isa::name(esym::isa::active()), esym::parallel::threads());
  std::abort();
}

esym::Residues residues(const std::vector<int>& values) {
  esym::Residues out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    out[i] = static_cast<std::uint32_t>(esym::to_residue(values[i]));
  return out;
}

// Short operands, from the input itself: two 16-bit lengths and a 16-bit
// count of wanted coefficients (0: all), whose top bits pick lengths below
// 3000 or below 300, then 32-bit words for the coefficients.
void short_operands(Reader& in) {
  auto length = [&in] {
    const auto w = static_cast<std::uint32_t>(in.word(2));
    return static_cast<std::size_t>((w & 0x7FFF) % (w & 0x8000 ? 3000 : 300));
  };
  const std::size_t la = length(), lb = length(), wanted = length();
  std::vector<int> a(la), b(lb);
  for (int& x : a) x = static_cast<int>(in.word(4));
  for (int& x : b) x = static_cast<int>(in.word(4));
  const std::vector<int> expected = esym::fuzz::schoolbook(a, b);
  const std::vector<int> e = esym::fuzz::elementary(a);

  for (esym::Isa isa : esym::isa::testable()) {
    // lanes16, slowest of all under the instrumentation, on the shorter half.
    if (isa == esym::Isa::kLanes16 && std::max(la, lb) >= 300) continue;
    esym::isa::use(isa);
    std::vector<int> c = a;
    esym::FFT::mult(c, b);
    if (c != expected) fail("FFT::mult differs from the schoolbook product", la, lb);

    esym::Residues low = residues(a);
    esym::expand_product(low, wanted == 0 ? la : wanted);
    for (std::size_t j = 0; j < low.size(); ++j)
      if (low[j] != static_cast<std::uint32_t>(e[la - j]))
        fail("the product tree differs", la, wanted);
  }
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Long operands, generated: the input gives each length as one of a few sizes
// (around the smallest chunk, 4K, and just past the largest, 64K) plus an
// offset, a pattern, a seed for the values, the wanted count, the threads
// and the kernels.
// Patterns put the tree's edges in reach: blocks of a power of two from a
// leaf to a chunk whose product is -1 or -2 (the wrapped constant term 0 or
// p - 1), all values equal, pairs x, -x, zeros every so often.
void long_operands(Reader& in) {
  constexpr std::size_t kBases[] = {300, 4096, 65536, 65536 + 4096};
  const auto length = [&in] {
    const auto w = static_cast<std::uint32_t>(in.word(1));
    const std::size_t base = kBases[w % 4];
    return base - 8 + (w / 4) % 17;  // base - 8 .. base + 8
  };
  const std::size_t la = length(), lb = length();
  const auto pattern = static_cast<std::uint32_t>(in.word(1));
  std::uint64_t seed = in.word(8);
  const auto wanted_word = static_cast<std::size_t>(in.word(3));
  const std::size_t threads = 1 + in.word(1) % 16;
  // One set of kernels per run, so that a run stays quick; for the same reason
  // the plain C++ ones (portable, and lanes16 on top of the supported sets),
  // many times slower under the fuzzer's instrumentation, only up to the 4K
  // sizes where a vector set is there to take over.
  const bool long_run = std::max(la, lb) > kBases[1] + 8;
  std::vector<esym::Isa> isas = long_run ? esym::isa::supported() : esym::isa::testable();
  if (long_run && isas.size() > 1) isas.erase(isas.begin());
  const esym::Isa isa = isas[in.word(1) % isas.size()];

  const std::size_t block = std::size_t{32} << (pattern / 8 % 12);  // 32 .. 64K
  const int product = pattern % 2 == 0 ? -1 : -2;
  auto random_nonzero = [&seed] { return static_cast<int>(1 + splitmix(seed) % (esym::MOD - 1)); };
  std::vector<int> a(la);
  switch (pattern % 8 / 2) {
    case 0:  // random
      for (int& x : a) x = static_cast<int>(splitmix(seed) % esym::MOD);
      break;
    case 1: {  // whole blocks multiply to `product`
      for (std::size_t start = 0; start < la; start += block) {
        const std::size_t end = std::min(la, start + block);
        std::int64_t so_far = 1;
        for (std::size_t i = start; i + 1 < end; ++i)
          so_far = so_far * (a[i] = random_nonzero()) % esym::MOD;
        a[end - 1] =
            end - start < block
                ? random_nonzero()
                : esym::to_residue(std::int64_t{product} * esym::Pow(so_far, esym::MOD - 2));
      }
      break;
    }
    case 2: {  // all equal, or x and -x in turn
      const int x = random_nonzero();
      for (std::size_t i = 0; i < la; ++i)
        a[i] = (pattern & 1) != 0 && i % 2 == 1 ? esym::MOD - x : x;
      break;
    }
    default:  // random, with a zero on every block edge
      for (std::size_t i = 0; i < la; ++i)
        a[i] = i % block == 0 || i % block == block - 1 ? 0 : random_nonzero();
  }
  std::vector<int> b(lb);
  for (int& x : b) x = static_cast<int>(splitmix(seed) % esym::MOD);
  const std::int64_t points[] = {static_cast<std::int64_t>(splitmix(seed) % esym::MOD),
                                 static_cast<std::int64_t>(splitmix(seed) % esym::MOD)};
  // Often a block size, so that blocks turn into coefficients whole.
  const std::size_t wanted = wanted_word % 4 == 0 ? block : 1 + (wanted_word / 4) % la;

  esym::parallel::set_threads(threads);
  std::vector<std::int64_t> a_at, b_at, factors_at;
  for (std::int64_t x : points) {
    a_at.push_back(esym::fuzz::polynomial_at(a, x));
    b_at.push_back(esym::fuzz::polynomial_at(b, x));
    factors_at.push_back(esym::fuzz::linear_factors_at(a, x));
  }
  {
    esym::isa::use(isa);
    std::vector<int> c = a;
    esym::FFT::mult(c, b);
    if (c.size() != la + lb - 1) fail("FFT::mult gives the wrong length", la, lb);
    for (std::size_t i = 0; i < 2; ++i)
      if (esym::fuzz::polynomial_at(c, points[i]) != a_at[i] * b_at[i] % esym::MOD)
        fail("FFT::mult differs at a point", la, lb);

    esym::Residues whole = residues(a);
    esym::expand_product(whole);
    for (std::size_t i = 0; i < 2; ++i)
      if (esym::fuzz::monic_at(whole, points[i]) != factors_at[i])
        fail("the product tree differs at a point", la, la);
    if (wanted < la) {
      esym::Residues low = residues(a);
      esym::expand_product(low, wanted);
      if (low.size() != wanted || !std::equal(low.begin(), low.end(), whole.begin()))
        fail("the truncated tree differs from the whole product", la, wanted);
    }
  }
  esym::parallel::set_threads(0);
}

}  // namespace

// The first byte: odd for long operands, even for short ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  if (in.word(1) % 2 == 1) {
    long_operands(in);
  } else {
    short_operands(in);
  }
  return 0;
}
