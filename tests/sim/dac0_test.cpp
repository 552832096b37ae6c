// DAC0's registers as the square-wave threshold uses them.
#include <gtest/gtest.h>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kDac0con = hw::DAC0CON_ADDR, kDac0dat = hw::DAC0DAT_ADDR;

TEST(Dac0, CodeSitsInBits16To27AndReadsBack) {
  Board board;
  board.Write(kDac0con, 0x12, 4);
  board.Write(kDac0dat, 0x06000000, 4);
  EXPECT_EQ(board.dac().code(), 0x600);
  // The firmware steps the threshold by read-modify-write and compares the whole word.
  board.Write(kDac0dat, board.Read(kDac0dat, 4) - 0x00100000, 4);
  EXPECT_EQ(board.Read(kDac0dat, 4), 0x05F00000u);
  board.Write(kDac0dat, 0xFFFFFFFF, 4);
  EXPECT_EQ(board.Read(kDac0dat, 4), 0x0FFF0000u);
  EXPECT_TRUE(board.faults().empty());
}

TEST(Dac0, OutputFollowsRangeAndClear) {
  Board board;
  board.Write(kDac0dat, 0x0FFF0000, 4);
  EXPECT_EQ(board.dac().volts(), 0.0);  // reset: powered down
  board.Write(kDac0con, 0x12, 4);
  EXPECT_DOUBLE_EQ(board.dac().volts(), Dac0::kAvddVolts);
  board.Write(kDac0con, 0x11, 4);
  EXPECT_DOUBLE_EQ(board.dac().volts(), Dac0::kVrefVolts);
  board.Write(kDac0con, 0x02, 4);  // what the direct paths write: cleared
  EXPECT_EQ(board.dac().volts(), 0.0);
}

}  // namespace
}  // namespace corvane::sim
