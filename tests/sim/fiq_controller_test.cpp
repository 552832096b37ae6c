// The interrupt controller's enable masks and status registers.
#include <gtest/gtest.h>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kFiqsta = hw::FIQSTA_ADDR, kFiqsig = hw::FIQSIG_ADDR,
                        kFiqen = hw::FIQEN_ADDR, kFiqclr = hw::FIQCLR_ADDR, kIrqen = hw::IRQEN_ADDR;

TEST(FiqController, EnableSetsAndClearRemovesBits) {
  Board board;
  board.Write(kFiqen, 0x10, 4);
  board.Write(kFiqen, 0x04, 4);
  EXPECT_EQ(board.Read(kFiqen, 4), 0x14u);
  board.Write(kFiqclr, 0x04, 4);
  EXPECT_EQ(board.Read(kFiqen, 4), 0x10u);
  EXPECT_EQ(board.fiq().enabled(), 0x10u);
  EXPECT_EQ(board.Read(kIrqen, 4), 0u);  // the IRQ mask is separate
  EXPECT_TRUE(board.faults().empty());
}

TEST(FiqController, StatusShowsOnlyEnabledSignals) {
  Board board;
  board.Write(hw::T2LD_ADDR, 0, 4);       // T2LD 0: a timeout every 32 kHz period
  board.Write(hw::T2CON_ADDR, 0x4C0, 4);  // periodic, enabled
  board.clock().AdvanceTo(kTicksPer32kHz);
  EXPECT_EQ(board.Read(kFiqsig, 4), 0x10u);
  EXPECT_EQ(board.Read(kFiqsta, 4), 0u);
  EXPECT_FALSE(board.FiqAsserted());
  board.Write(kFiqen, 0x10, 4);
  EXPECT_EQ(board.Read(kFiqsta, 4), 0x10u);
  EXPECT_TRUE(board.FiqAsserted());
  board.InjectPowerLossAt(board.clock().now());
  EXPECT_FALSE(board.FiqAsserted());  // an unpowered core takes no interrupt
}

}  // namespace
}  // namespace corvane::sim
