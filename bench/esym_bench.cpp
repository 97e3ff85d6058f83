// Microbenchmarks of the kernels, the product, the tree and the parser.
// Each reports items per second: coefficients for transforms and products,
// factors for the tree, bytes for the parser.
//
//   build/bench/esym_bench --benchmark_filter=Forward
//   ESYM_ISA=avx2 build/bench/esym_bench ...   (pick the kernels)
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "esym/arith/mod.hpp"
#include "esym/arith/mod_arith.hpp"
#include "esym/arith/transform_primes.hpp"
#include "esym/isa/isa.hpp"
#include "esym/modulus/crt_kernels.hpp"
#include "esym/modulus/tree_kernels.hpp"
#include "esym/ntt/fft.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/reader/input.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/product_tree.hpp"

namespace {

using u32 = std::uint32_t;

std::vector<u32> random_residues(std::size_t n, std::uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<u32> dist(0, esym::MOD - 1);
  std::vector<u32> v(n);
  for (u32& x : v) x = dist(rng);
  return v;
}

// One transform of length n, forward or inverse, on the active kernels.
template <void (*kTransform)(u32*, std::size_t, std::size_t, const esym::ntt::RootTable&)>
void BM_Transform(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<u32> a = random_residues(n);
  const esym::ntt::RootTable& roots = esym::ntt::roots_for(n);
  for (auto _ : state) {
    kTransform(a.data(), n, 0, roots);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.SetLabel(esym::isa::name(esym::isa::active()));
}
BENCHMARK(BM_Transform<esym::ntt::forward>)
    ->Name("BM_Forward")
    ->RangeMultiplier(2)
    ->Range(1 << 4, 1 << 23);
BENCHMARK(BM_Transform<esym::ntt::inverse>)
    ->Name("BM_Inverse")
    ->RangeMultiplier(2)
    ->Range(1 << 4, 1 << 23);

// One pointwise pass over n words, the kind of pass parallel::for_ranges
// spreads over the threads in shares of parallel::kShortestShare.
void BM_Pointwise(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<u32> a = random_residues(n, 1), b = random_residues(n, 2);
  std::vector<u32> out(n);
  for (auto _ : state) {
    esym::ntt::pointwise(out.data(), a.data(), b.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Pointwise)->RangeMultiplier(2)->Range(1 << 13, 1 << 18)->UseRealTime();

// Recombiner::combine of n coefficients modulo 2^61 - 1 from the first
// `count` primes, into 64-bit words; the portable kernels take Crt's loop.
void BM_Recombine(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto n = static_cast<std::size_t>(state.range(1));
  std::mt19937_64 rng(3);
  std::vector<std::vector<u32>> residues(count);
  std::vector<const u32*> pointers;
  for (std::size_t j = 0; j < count; ++j) {
    residues[j].resize(n);
    for (u32& r : residues[j])
      r = static_cast<u32>(rng() % (std::uint64_t{2} * esym::kTransformPrimes[j]));
    pointers.push_back(residues[j].data());
  }
  const esym::modulus::Recombiner recombiner(count, esym::ModArith((std::uint64_t{1} << 61) - 1));
  std::vector<std::uint64_t> out(n);
  for (auto _ : state) {
    recombiner.combine(pointers.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.SetLabel(esym::isa::name(esym::isa::active()));
}
BENCHMARK(BM_Recombine)->ArgsProduct({{4, 5, 6}, {1 << 12, 1 << 22}});

// 64-bit residues modulo 2^61 - 1 folded to the first prime's words, in
// the cache and out of it.
void BM_Fold(benchmark::State& state) {
  const esym::modulus::FoldToPrime fold = esym::modulus::fold_to_prime_kernel();
  if (fold == nullptr) {
    state.SkipWithError("no vector fold for these kernels");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(4);
  std::vector<std::uint64_t> residues(n);
  for (std::uint64_t& x : residues) x = rng() % ((std::uint64_t{1} << 61) - 1);
  const esym::modulus::PrimeFold prime(esym::kTransformPrimes[0]);
  std::vector<u32> out(n);
  for (auto _ : state) {
    fold(residues.data(), n, out.data(), prime);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.SetLabel(esym::isa::name(esym::isa::active()));
}
BENCHMARK(BM_Fold)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 22);

// FFT::mult of two operands of n coefficients each; dense around the
// schoolbook cut-over.
void BM_Mult(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<u32> a32 = random_residues(n, 1), b32 = random_residues(n, 2);
  const std::vector<int> a(a32.begin(), a32.end()), b(b32.begin(), b32.end());
  for (auto _ : state) {
    std::vector<int> c = a;
    esym::FFT::mult(c, b);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * n));
}
BENCHMARK(BM_Mult)->RangeMultiplier(2)->Range(1 << 4, 1 << 22);
BENCHMARK(BM_Mult)->DenseRange(4, 32, 4);

// The whole tree over n factors.
void BM_ExpandProduct(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<u32> values = random_residues(n);
  for (auto _ : state) {
    esym::Residues v(values.begin(), values.end());
    esym::expand_product(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ExpandProduct)
    ->RangeMultiplier(4)
    ->Range(1 << 6, 1 << 22)
    ->Arg((1 << 23) - 1)
    ->Unit(benchmark::kMillisecond);

// The tree when only the low `keep` coefficients are wanted (k = keep - 1).
void BM_ExpandProductTruncated(benchmark::State& state) {
  const std::size_t n = std::size_t{1} << 20;
  const auto keep = static_cast<std::size_t>(state.range(0));
  const std::vector<u32> values = random_residues(n);
  for (auto _ : state) {
    esym::Residues v(values.begin(), values.end());
    esym::expand_product(v, keep);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ExpandProductTruncated)
    ->RangeMultiplier(4)
    ->Range(1, 1 << 16)
    ->DenseRange(16, 64, 16)
    ->Unit(benchmark::kMillisecond);

// Parsing the input text alone; items are bytes.
void BM_Parse(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> dist(0, 1'000'000'000);
  std::string text = std::to_string(n) + " 1000000000\n";
  for (std::size_t i = 0; i < n; ++i) text += std::to_string(dist(rng)) + "\n";
  for (auto _ : state) {
    esym::MemorySource source(text);
    esym::Input input = esym::read_input(source);
    benchmark::DoNotOptimize(input.values.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
// Wall time: the reader uses the threads; BM_ParseOneThread does not.
BENCHMARK(BM_Parse)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_ParseOneThread(benchmark::State& state) {
  esym::parallel::set_threads(1);
  BM_Parse(state);
  esym::parallel::set_threads(0);
}
BENCHMARK(BM_ParseOneThread)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The pool's cost per loop: one loop of as many near-empty bodies as threads
// (range(0)), each touching its own slot.
void BM_PoolLoop(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  esym::parallel::set_threads(threads);
  std::vector<std::size_t> touched(threads * 16);
  for (auto _ : state) {
    esym::parallel::for_each(threads, [&](std::size_t i, std::size_t) { ++touched[16 * i]; });
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(touched.data());
  esym::parallel::set_threads(0);
}
BENCHMARK(BM_PoolLoop)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
