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

// The controller alone, on lines set by hand: it combines whatever lines it is given, with
// no source of its own.
struct HandSetLines final : InterruptSources {
  std::uint32_t Lines() const override { return levels; }
  std::uint32_t levels = 0;
};

TEST(FiqController, CombinesTheLinesItIsGiven) {
  HandSetLines lines;
  FiqController fiq(lines);
  ASSERT_TRUE(fiq.Write(kFiqen, 0x0C, 4));  // two sources, neither of them Timer2's
  ASSERT_TRUE(fiq.Write(kIrqen, 0x10, 4));
  struct Case {
    std::uint32_t levels, fiqsta;
    bool asserted;
    std::uint32_t irqsta;
  };
  const Case cases[] = {
      {0x00, 0x00, false, 0x00}, {0x04, 0x04, true, 0x00},
      {0x08, 0x08, true, 0x00},  {0x10, 0x00, false, 0x10},  // raised, enabled for the IRQ only
      {0x1C, 0x0C, true, 0x10},  {0x40000, 0x00, false, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.levels);
    lines.levels = c.levels;
    std::uint32_t value = 0;
    ASSERT_TRUE(fiq.Read(kFiqsig, 4, value));
    EXPECT_EQ(value, c.levels);
    ASSERT_TRUE(fiq.Read(kFiqsta, 4, value));
    EXPECT_EQ(value, c.fiqsta);
    EXPECT_EQ(fiq.Asserts(fiq.signals()), c.asserted);
    ASSERT_TRUE(fiq.Read(hw::IRQSTA_ADDR, 4, value));
    EXPECT_EQ(value, c.irqsta);
  }
  // A line held raised while its source is disabled asserts the FIQ as soon as it is enabled.
  lines.levels = 0x04;
  ASSERT_TRUE(fiq.Write(kFiqclr, 0x04, 4));
  EXPECT_FALSE(fiq.Asserts(fiq.signals()));
  ASSERT_TRUE(fiq.Write(kFiqen, 0x04, 4));
  EXPECT_TRUE(fiq.Asserts(fiq.signals()));
  std::uint32_t value = 0;
  EXPECT_FALSE(fiq.Read(kFiqclr, 4, value));  // write only
  EXPECT_FALSE(fiq.Write(kFiqsig, 0x04, 4));  // read only
}

}  // namespace
}  // namespace corvane::sim
