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

#include "esym/isa/isa.hpp"
#include "esym/runtime/parallel.hpp"

namespace esym {
inline void PrintTo(Isa isa, std::ostream* os) { *os << isa::name(isa); }

namespace test {

// Switches to the kernels under test; leaves the kernels and the thread count
// as it found them.
class OnEachIsa : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    previous_ = isa::active();
    ASSERT_TRUE(isa::use(GetParam()));
  }
  void TearDown() override {
    isa::use(previous_);
    parallel::set_threads(0);
  }

 private:
  Isa previous_ = Isa::kPortable;
};

// A test name may hold only letters, digits and underscores.
inline std::string isa_test_name(const ::testing::TestParamInfo<Isa>& info) {
  std::string name = isa::name(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace test
}  // namespace esym

#define ESYM_ON_EACH_ISA(fixture)                                                          \
  INSTANTIATE_TEST_SUITE_P(Kernels, fixture, ::testing::ValuesIn(::esym::isa::testable()), \
                           ::esym::test::isa_test_name)
