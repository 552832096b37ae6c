// Scenarios name registers as the firmware's register map does (the names themselves are
// held to the chip's description in tests/hardware).
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/register_names.h"

namespace corvane::runner {
namespace {

// `expect reg` reads through PeekRegister: a flag that the firmware's next read of FEESTA
// must see is still there after any number of expectations.
TEST(ScenarioRegisters, ExpectationsLeaveTheFlagsToTheFirmware) {
  sim::Board board;
  board.Write(hw::FEEADR_ADDR, 0xF000, 4);
  board.Write(hw::FEECON_ADDR, hw::FEECON_SINGLE_READ, 4);  // complete at once
  const std::uint32_t feesta = *sim::RegisterAddress("FEESTA");
  bool ok = false;
  EXPECT_EQ(sim::PeekRegister(board, feesta, &ok), 0x1u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(sim::PeekRegister(board, feesta, &ok), 0x1u);
  EXPECT_EQ(board.Read(feesta, 4), 0x1u);
  EXPECT_EQ(board.Read(feesta, 4), 0x0u);
  EXPECT_FALSE(sim::PeekRegister(board, 0xFFFF0800, &ok));  // no model serves it: not a fault
  EXPECT_FALSE(ok);
  EXPECT_TRUE(board.faults().empty());
}

}  // namespace
}  // namespace corvane::runner
