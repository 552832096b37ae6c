// The multiplier's early termination on the running core: the operand is read as the
// instruction executes.
#include <gtest/gtest.h>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

struct Operands {
  std::uint32_t rd, rm;
  unsigned m;
};

class MultiplyTest : public EmuTest, public ::testing::WithParamInterface<Operands> {
 protected:
  void SetUp() override { image = LoadImage(TestImage("multiply")); }
};

TEST_P(MultiplyTest, TakesTheCyclesThatRdsOldValueGives) {
  Start();
  const std::uint64_t before = engine->stats().cycles;
  const auto product =
      engine->Call(Symbol("multiply"), {GetParam().rd, GetParam().rm}, sim::TicksFromMillis(1));
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(*product, GetParam().rd * GetParam().rm);
  // MUL 1S + mI, then BX lr 2S + 1N.
  EXPECT_EQ(engine->stats().cycles - before, 1 + GetParam().m + 3);
}

INSTANTIATE_TEST_SUITE_P(Operands, MultiplyTest,
                         ::testing::Values(Operands{0x10, 0x12345678, 1}, Operands{0x1234, 3, 2},
                                           Operands{0x123456, 3, 3}, Operands{0x12345678, 3, 4},
                                           Operands{0xFFFFFF00, 3, 1}));

}  // namespace
}  // namespace corvane::testing
