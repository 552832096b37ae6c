// Delay on the real image: its busy-wait takes the time its argument says, and the
// fast-forward of that loop changes nothing but the emulator's speed.
#include <gtest/gtest.h>

#include <deque>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kPowkey1 = hw::POWKEY1_ADDR, kPowcon = hw::POWCON_ADDR,
                        kPowkey2 = hw::POWKEY2_ADDR;

class DelayTest : public EmuTest, public ::testing::WithParamInterface<int> {
 protected:
  // Core cycles that Delay(usec) takes from the call to the return, at the full core clock.
  std::uint64_t DelayCycles(bool fast_forward, int usec) {
    sim::Board &b = boards_.emplace_back();
    emu::EmuEngine &e = engines_.emplace_back(b, image, emu::EmuOptions{fast_forward});
    EXPECT_TRUE(e.RunToAddress(Symbol("C_Entry"), sim::TicksFromMillis(1)));
    b.Write(kPowkey1, 0x01, 4);
    b.Write(kPowcon, 0x00, 4);
    b.Write(kPowkey2, 0xF4, 4);
    EXPECT_EQ(b.clock().clock_divider(), 0u);
    const std::uint64_t before = e.stats().cycles;
    EXPECT_TRUE(e.Call(Symbol("_ZN7corvane5DelayEi"), {static_cast<std::uint32_t>(usec)},
                       b.clock().now() + sim::TicksFromMillis(300)));
    return e.stats().cycles - before;
  }

  std::deque<sim::Board> boards_;
  std::deque<emu::EmuEngine> engines_;
};

TEST_P(DelayTest, FastForwardGivesTheSameCycles) {
  EXPECT_EQ(DelayCycles(true, GetParam()), DelayCycles(false, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Arguments, DelayTest, ::testing::Values(-5, 0, 1, 2, 1000, 123457));

class DelayAccuracy : public DelayTest {};

TEST_P(DelayAccuracy, WaitsItsMicrosecondsWithinOnePercent) {
  const double seconds = static_cast<double>(DelayCycles(true, GetParam())) / sim::kMasterHz;
  EXPECT_NEAR(seconds * 1e6, GetParam(), GetParam() * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Arguments, DelayAccuracy, ::testing::Values(1000, 20000, 200000));

TEST_F(DelayTest, ZeroAndNegativeArgumentsReturnWithoutALoopPass) {
  EXPECT_LT(DelayCycles(false, 0), 30u);
  EXPECT_EQ(DelayCycles(false, -1), DelayCycles(false, 0));
  // Delay(1) runs 5 passes: 4 that branch back (5 cycles) and the last (3); the counter's
  // reset adds 1, and the branch around the loop is not taken (1 instead of 3).
  EXPECT_EQ(DelayCycles(false, 1) - DelayCycles(false, 0), 4 * 5 + 3 + 1 - 2u);
}

}  // namespace
}  // namespace corvane::testing
