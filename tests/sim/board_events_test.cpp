// The board's events as its parts tell them: the earliest of their event times, and the
// registers after whose writes the emulator must ask again.
#include <gtest/gtest.h>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr Ticks kTimeout = 4 * kTicksPer32kHz;  // T2LD 3: the sweep's tick
constexpr Ticks kStart = 1000;

TEST(BoardEvents, NextIsTheEarliestOfThePartsEvents) {
  struct Case {
    const char *what;
    bool timer;
    Ticks loss;  // kNever: none injected
    Ticks next;
  };
  const Case cases[] = {
      {"nothing pending", false, kNever, kNever},
      {"the timer alone", true, kNever, kStart + kTimeout},
      {"a loss alone", false, kStart + 7, kStart + 7},
      {"a loss before the timeout", true, kStart + 7, kStart + 7},
      {"a loss after the timeout", true, kStart + 2 * kTimeout, kStart + kTimeout},
      {"a loss now is past", true, kStart, kStart + kTimeout},
      {"a loss in the past", false, kStart - 1, kNever},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.clock().AdvanceTo(kStart);
    if (c.timer) {
      board.Write(hw::T2LD_ADDR, 3, 4);
      board.Write(hw::T2CON_ADDR, 0x4C0, 4);
    }
    board.InjectPowerLossAt(c.loss);
    EXPECT_EQ(board.NextEventTime(), c.next);
  }
}

// The emulator runs the core unchecked up to the next event, so a write that may move it
// (or raise the FIQ) must be one it asks about; these are the parts whose models say so.
TEST(BoardEvents, WritesThatMayRaiseOneAreTheirPartsRegisters) {
  EXPECT_TRUE(RaisesEvents(hw::Part::INTERRUPTS));     // the enable masks
  EXPECT_TRUE(RaisesEvents(hw::Part::TIMER2));         // its timeouts and its line
  EXPECT_TRUE(RaisesEvents(hw::Part::POWER_CONTROL));  // the clock divider
  for (const hw::Part other :
       {hw::Part::ADC, hw::Part::DAC0, hw::Part::SPI, hw::Part::GPIO, hw::Part::FLASH_EE}) {
    EXPECT_FALSE(RaisesEvents(other)) << static_cast<int>(other);
  }
  // The word-by-word map, for such parts anywhere (the one comparison serves while they lie
  // first: tests/hardware), holds their registers and nothing else.
  for (const hw::Register &r : hw::kRegisters) {
    EXPECT_EQ(kEventWords.Holds(r.address), RaisesEvents(r.part)) << r.name;
  }
  for (std::uint64_t a = hw::PERIPHERALS.base; a < 0x100000000u; a += 4) {
    const auto address = static_cast<std::uint32_t>(a);
    if (hw::RegisterAt(address) == nullptr) {
      ASSERT_FALSE(kEventWords.Holds(address)) << std::hex << address;
    }
  }
  EXPECT_FALSE(kEventWords.Holds(hw::SRAM.base));
}

}  // namespace
}  // namespace corvane::sim
