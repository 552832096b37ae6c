// The core against the oracle on seeded random sequences: the short run that CI affords
// (`./corvane fuzz-core N` runs as many as one likes).
#include <gtest/gtest.h>

#include "tests/emu/oracle/core_diff.h"

namespace corvane::testing {
namespace {

struct Batch {
  const char *name;
  bool thumb;
  std::uint32_t first_seed;
};

class CoreDifferential : public ::testing::TestWithParam<Batch> {};

TEST_P(CoreDifferential, AgreesWithTheOracleOnRandomSequences) {
  const Batch &batch = GetParam();
  constexpr unsigned kCases = 300;
  for (std::uint32_t seed = batch.first_seed; seed < batch.first_seed + kCases; ++seed) {
    const DiffCase c = batch.thumb ? RandomThumbCase(seed, 48) : RandomArmCase(seed, 48);
    const std::string diff = CompareResults(RunOnCore(c), RunOnUnicorn(c));
    ASSERT_EQ(diff, "") << (batch.thumb ? "Thumb" : "ARM") << " seed " << seed << "\n"
                        << Disassembly(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoreDifferential,
                         ::testing::Values(Batch{"Arm", false, 1}, Batch{"Thumb", true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
