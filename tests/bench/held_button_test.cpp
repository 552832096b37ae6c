// Terminal keys as instrument buttons: taps, bursts of taps, held keys, and the firmware's
// reads.
#include "bench/held_button.h"

#include <gtest/gtest.h>

#include <vector>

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

  // The frequency edit's loop as the firmware runs it: it polls the buttons back to back
  // while none is held; Up steps the digit and then waits 150 ms before it looks again.
  // `keys` are the wall times (ms from now) at which the terminal sends Up. Returns the
  // steps the edit makes, and how long in all Up was held.
  std::pair<int, int> EditSteps(const std::vector<int> &keys, int run_ms) {
    int steps = 0, held_ms = 0, busy_until = 0;
    std::size_t next = 0;
    for (int t = 0; t < run_ms; ++t) {
      while (next < keys.size() && keys[next] <= t) {
        Press(Button::kUp);
        ++next;
      }
      if (t >= busy_until) {
        ++reads;
        if (held.held() == Button::kUp) {
          ++steps;
          busy_until = t + 150;
        }
      }
      Update();
      if (held.held()) ++held_ms;
      Advance(1ms);
    }
    return {steps, held_ms};
  }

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

  Advance(1s);
  ++reads;  // the firmware polls on, with no button held
  Press(Button::kUp);
  ++reads;
  Advance(50ms);
  EXPECT_EQ(Update(), Button::kUp);
  Advance(60ms);
  // Released before the firmware's fastest repeat (150 ms) could act on it twice.
  EXPECT_EQ(Update(), std::nullopt);
}

// Taps faster than the firmware reads: each one is a press of its own, one step each.
TEST_F(HeldButtonTest, EveryTapOfABurstIsOneStep) {
  for (const int gap : {30, 60, 120}) {
    std::vector<int> keys;
    for (int i = 0; i < 5; ++i) keys.push_back(i * gap);
    EXPECT_EQ(EditSteps(keys, 3000).first, 5) << "taps " << gap << " ms apart";
  }
}

// A key held down: the terminal sends it, waits its repeat delay, then repeats every 40 ms.
// The first arrival is a tap, the repeats one press that lasts while they come.
TEST_F(HeldButtonTest, HeldKeyIsAHoldUntilItsRepeatsStop) {
  std::vector<int> keys = {0};
  for (int t = 500; t <= 2000; t += 40) keys.push_back(t);
  const auto [steps, held_ms] = EditSteps(keys, 3000);
  // One step for the first arrival, then one every 150 ms while held, and no more after.
  EXPECT_GE(steps, 1 + 1500 / 150);
  EXPECT_LE(steps, 2 + 1500 / 150);
  EXPECT_GE(held_ms, 1500);
  EXPECT_LE(held_ms, 100 + 1500 + 200);
  EXPECT_EQ(held.held(), std::nullopt);
}

TEST_F(HeldButtonTest, KeysTypedBeforeTheFirmwareLooksArePressedInTurnWithReleasesBetween) {
  Press(Button::kSet);
  Advance(20ms);
  Press(Button::kUp);
  EXPECT_EQ(Update(), Button::kSet);
  ++reads;
  Advance(100ms);
  // Set is let go; Up waits until the firmware has seen no button held.
  EXPECT_EQ(Update(), std::nullopt);
  Advance(200ms);
  EXPECT_EQ(Update(), std::nullopt);
  ++reads;
  EXPECT_EQ(Update(), Button::kUp);
  // Up needs a read of its own: the ones that saw Set do not count.
  Advance(200ms);
  EXPECT_EQ(Update(), Button::kUp);
  ++reads;
  EXPECT_EQ(Update(), std::nullopt);
}

TEST_F(HeldButtonTest, AStuckKeyQueuesABoundedNumberOfTaps) {
  Press(Button::kMode);
  for (int i = 0; i < 200; ++i) {
    Advance(10ms);
    Press(Button::kMode);
  }
  EXPECT_LE(held.waiting(), HeldButton::kMaxWaiting);
}

}  // namespace
}  // namespace corvane::bench
