// Tests that run once per set of transform kernels this build and processor
// can run (portable first), so a vector path that disagrees with the portable
// one shows up by name. Each file derives its own fixture and instantiates it:
//
//   class Tree : public test::OnEachIsa {};
//   ESYM_ON_EACH_ISA(Tree);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "esym/ntt.hpp"
#include "esym/parallel.hpp"

namespace esym {
namespace ntt {
inline void PrintTo(Isa isa, std::ostream* os) { *os << isa_name(isa); }
}  // namespace ntt

namespace test {

// Switches to the kernels under test; leaves the kernels and the thread count
// as it found them.
class OnEachIsa : public ::testing::TestWithParam<ntt::Isa> {
 protected:
  void SetUp() override {
    previous_ = ntt::active_isa();
    ASSERT_TRUE(ntt::use_isa(GetParam()));
  }
  void TearDown() override {
    ntt::use_isa(previous_);
    parallel::set_threads(0);
  }

 private:
  ntt::Isa previous_ = ntt::Isa::kPortable;
};

// A test name may hold only letters, digits and underscores.
inline std::string isa_test_name(const ::testing::TestParamInfo<ntt::Isa>& info) {
  std::string name = ntt::isa_name(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace test
}  // namespace esym

#define ESYM_ON_EACH_ISA(fixture)                                                                \
  INSTANTIATE_TEST_SUITE_P(Kernels, fixture, ::testing::ValuesIn(::esym::ntt::supported_isas()), \
                           ::esym::test::isa_test_name)
