// FFT::mult and the product tree on fuzz-chosen operands, against the plain
// quadratic product, with every transform kernel this machine can run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "esym/fft.hpp"
#include "esym/mod.hpp"
#include "esym/ntt.hpp"
#include "esym/product_tree.hpp"
#include "oracle.hpp"

namespace {

// Reads the fuzz input as: two 16-bit lengths, a 16-bit count of wanted
// coefficients, then 32-bit words for the coefficients (zero past the
// end of the input). Coefficients are any 32-bit integers.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t word(std::size_t bytes) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      x |= std::uint32_t{pos_ < size_ ? data_[pos_++] : 0u} << (8 * i);
    return x;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what, std::size_t la, std::size_t lb) {
  std::fprintf(stderr, "fuzz_mult: %s (lengths %zu, %zu, kernels %s)\n", what, la, lb,
               esym::ntt::isa_name(esym::ntt::active_isa()));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // The top bit of a length picks long (below 3000) or short (below 300)
  // operands, so that most runs stay quick.
  auto length = [&in] {
    const std::uint32_t w = in.word(2);
    return static_cast<std::size_t>((w & 0x7FFF) % (w & 0x8000 ? 3000 : 300));
  };
  const std::size_t la = length(), lb = length(), wanted = length();
  std::vector<int> a(la), b(lb);
  for (int& x : a) x = static_cast<int>(in.word(4));
  for (int& x : b) x = static_cast<int>(in.word(4));
  const std::vector<int> expected = esym::fuzz::schoolbook(a, b);
  const std::vector<int> e = esym::fuzz::elementary(a);

  for (esym::ntt::Isa isa : esym::ntt::supported_isas()) {
    esym::ntt::use_isa(isa);
    std::vector<int> c = a;
    esym::FFT::mult(c, b);
    if (c != expected) fail("FFT::mult differs from the schoolbook product", la, lb);

    std::vector<std::uint32_t> low(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      low[i] = static_cast<std::uint32_t>(esym::to_residue(a[i]));
    esym::expand_product(low, wanted == 0 ? la : wanted);
    for (std::size_t j = 0; j < low.size(); ++j)
      if (low[j] != static_cast<std::uint32_t>(e[la - j]))
        fail("the product tree differs", la, wanted);
  }
  return 0;
}
