// Timer2 as the sweep runs it, and the FIQ line it drives.
#include <gtest/gtest.h>

#include <limits>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kT2ld = hw::T2LD_ADDR, kT2val = hw::T2VAL_ADDR, kT2con = hw::T2CON_ADDR,
                        kT2clri = hw::T2CLRI_ADDR, kFiqen = hw::FIQEN_ADDR,
                        kFiqclr = hw::FIQCLR_ADDR;

class Timer2Test : public ::testing::Test {
 protected:
  void StartSweepTimer() {
    board.Write(kT2ld, 3, 4);
    board.Write(kT2con, 0x4C0, 4);
    board.Write(kFiqen, 0x10, 4);
  }
  // Runs like the host engine's busy-wait with a handler that acknowledges every FIQ.
  unsigned RunAcknowledging(Ticks until) {
    unsigned taken = 0;
    while (board.clock().now() < until) {
      board.clock().AdvanceTo(std::min(board.NextEventTime(), until));
      if (board.FiqAsserted()) {
        ++taken;
        board.Write(kT2clri, 0xFF, 4);
      }
    }
    return taken;
  }
  Board board;
};

TEST_F(Timer2Test, InterruptsEightThousandOneHundredNinetyTwoTimesASecond) {
  StartSweepTimer();
  EXPECT_TRUE(board.timer2().running());
  EXPECT_EQ(board.NextEventTime(), 4 * kTicksPer32kHz);
  EXPECT_EQ(RunAcknowledging(TicksFromSeconds(1)), 8192u);
  EXPECT_EQ(board.timer2().timeouts(), 8192u);
}

TEST_F(Timer2Test, ValueCountsDownFromTheLoad) {
  StartSweepTimer();
  const std::uint32_t expected[] = {3, 2, 1, 0, 3};
  for (int i = 0; i < 5; ++i) {
    board.clock().AdvanceTo(i * kTicksPer32kHz + 1);
    EXPECT_EQ(board.Read(kT2val, 4), expected[i]) << i;
  }
}

TEST_F(Timer2Test, LatchedInterruptWaitsForItsSourceToBeEnabled) {
  StartSweepTimer();
  board.Write(kFiqclr, 0x10, 4);
  EXPECT_EQ(board.Read(kFiqen, 4), 0u);
  board.clock().AdvanceTo(10 * kTicksPer32kHz);  // two timeouts while held off
  EXPECT_FALSE(board.FiqAsserted());
  board.Write(kFiqen, 0x10, 4);
  EXPECT_TRUE(board.FiqAsserted());  // the tick is not lost
  board.Write(kT2clri, 0xFF, 4);
  EXPECT_FALSE(board.FiqAsserted());
}

TEST_F(Timer2Test, HaltStopsTimeoutsAndKeepsTheValue) {
  StartSweepTimer();
  board.clock().AdvanceTo(kTicksPer32kHz + 1);
  board.Write(kT2con, 0x440, 4);
  EXPECT_FALSE(board.timer2().running());
  EXPECT_EQ(board.NextEventTime(), std::numeric_limits<Ticks>::max());
  board.clock().AdvanceTo(TicksFromMillis(10));
  EXPECT_FALSE(board.FiqAsserted());
  EXPECT_EQ(board.Read(kT2val, 4), 2u);
  // Started again, it counts a full period from the enabling write.
  const Ticks restart = board.clock().now();
  board.Write(kT2con, 0x4C0, 4);
  EXPECT_EQ(board.NextEventTime(), restart + 4 * kTicksPer32kHz);
  EXPECT_TRUE(board.faults().empty());
}

}  // namespace
}  // namespace corvane::sim
