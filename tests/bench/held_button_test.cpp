// A terminal key as a held instrument button: taps, held keys, and the firmware's reads.
#include "bench/held_button.h"

#include <gtest/gtest.h>

namespace corvane::bench {
namespace {

using namespace std::chrono_literals;
using sim::Button;
using sim::TicksFromMillis;

// Wall and virtual time move together at 1x; `reads` counts the firmware's port reads.
class HeldButtonTest : public ::testing::Test {
 protected:
  void Advance(std::chrono::milliseconds ms) {
    wall += ms;
    now += TicksFromMillis(static_cast<std::uint64_t>(ms.count()));
  }
  void Press(Button b) { held.Press(b, wall, now, reads); }
  std::optional<Button> Update() { return held.Update(wall, now, reads); }

  HeldButton held;
  HeldButton::WallTime wall{};
  sim::Ticks now = TicksFromMillis(5000);
  std::uint64_t reads = 10;
};

TEST_F(HeldButtonTest, TapIsHeldUntilTheFirmwareReadsItAndForAShortPressOnly) {
  Press(Button::kSet);
  Advance(200ms);  // the firmware sits in a long wait and does not look
  EXPECT_EQ(Update(), Button::kSet);
  ++reads;
  EXPECT_EQ(Update(), std::nullopt);
}

TEST_F(HeldButtonTest, TapSeenAtOnceStillLastsTheMinimumPress) {
  Press(Button::kUp);
  ++reads;
  Advance(50ms);
  EXPECT_EQ(Update(), Button::kUp);
  Advance(60ms);
  // Released before the firmware's fastest repeat (150 ms) could act on it twice.
  EXPECT_EQ(Update(), std::nullopt);
}

TEST_F(HeldButtonTest, RepeatsKeepTheButtonHeldUntilTheyStop) {
  Press(Button::kDown);
  for (int i = 0; i < 20; ++i) {
    Advance(40ms);
    ++reads;
    Press(Button::kDown);
    EXPECT_EQ(Update(), Button::kDown) << "repeat " << i;
  }
  Advance(90ms);
  EXPECT_EQ(Update(), Button::kDown);
  Advance(20ms);
  EXPECT_EQ(Update(), std::nullopt);
}

TEST_F(HeldButtonTest, RepeatAfterTheTapWasLetGoPressesAgain) {
  Press(Button::kUp);
  ++reads;
  Advance(120ms);
  EXPECT_EQ(Update(), std::nullopt);
  Advance(380ms);  // the terminal's first repeat of the still-held key
  Press(Button::kUp);
  EXPECT_EQ(Update(), Button::kUp);
}

TEST_F(HeldButtonTest, KeysTypedBeforeTheFirmwareLooksArePressedInTurn) {
  Press(Button::kSet);
  Advance(20ms);
  Press(Button::kUp);
  Press(Button::kUp);  // its repeat, while it waits
  EXPECT_EQ(Update(), Button::kSet);
  ++reads;
  Advance(100ms);
  EXPECT_EQ(Update(), Button::kUp);
  // Up needs a read of its own: the ones that saw Set do not count.
  Advance(200ms);
  EXPECT_EQ(Update(), Button::kUp);
  ++reads;
  EXPECT_EQ(Update(), std::nullopt);
}

TEST_F(HeldButtonTest, AnotherKeyTakesOverAtOnceFromASeenButton) {
  Press(Button::kDown);
  ++reads;
  Advance(40ms);
  Press(Button::kDown);  // held: repeats coming
  Advance(70ms);
  Press(Button::kMode);
  EXPECT_EQ(held.held(), Button::kMode);
}

}  // namespace
}  // namespace corvane::bench
