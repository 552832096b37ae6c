// The FIQ as the ARM7TDMI takes it: at the first instruction boundary at or after the
// moment the board asserts it, into FIQ mode with its banked registers, and back.
#include <gtest/gtest.h>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

class FiqBoundaryTest : public EmuTest {
 protected:
  void SetUp() override { image = LoadImage(TestImage("fiq_boundary")); }
};

TEST_F(FiqBoundaryTest, ComesInsideATranslatedBlockAtTheTimeoutsBoundary) {
  Start();
  engine->RunUntil(sim::TicksFromMillis(1));
  // Timer2 starts with the store to T2CON and times out 101 core clocks later. The store
  // (2 cycles), the add (1) and the BX (3) bring the first adds 6 cycles on, one cycle
  // each after that: the boundary at 101 cycles comes after 95 of them.
  EXPECT_EQ(engine->ReadWord(0x10000), 95u);
  EXPECT_EQ(engine->ReadWord(0x10004), 1u);
  ASSERT_EQ(engine->exceptions().size(), 1u);
  EXPECT_EQ(engine->exceptions()[0].exception, emu::Exception::kFiq);
  EXPECT_EQ(engine->exceptions()[0].address, Symbol("count") + 2 * 95);
  // Back in Thumb state in User mode, the count finished.
  EXPECT_EQ(engine->Register(1), 300u);
  EXPECT_EQ(engine->Cpsr() & (emu::kModeMask | emu::kThumbBit), emu::kModeUser | emu::kThumbBit);
  EXPECT_EQ(engine->stats().fiq_count, 1u);
  ExpectNoBusFaults();
}

}  // namespace
}  // namespace corvane::testing
