// The buttons as tabs work them: every click a press the firmware sees, two quick clicks
// two presses, a hold one press, a tab's buttons let go when it leaves.
#include "web/tab_buttons.h"

#include <gtest/gtest.h>

#include "panel/button_press.h"

namespace corvane::web {
namespace {

using sim::Button;
using sim::Ticks;

constexpr Ticks kMs = sim::TicksFromMillis(1);

// A firmware that reads the button port every millisecond, except that after seeing a new
// press of Up it is busy for `busy` (as the frequency edit waits 150 ms after a step).
class Bench {
 public:
  explicit Bench(Ticks busy = 0) : busy_(busy) {}

  void Press(int tab, Button button, bool down) { buttons.Press(tab, button, down, now, reads); }
  // Lets `ms` milliseconds pass.
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      now += kMs;
      const std::uint8_t held = buttons.Update(now, reads);
      if (now < busy_until_) continue;
      ++reads;
      const bool up = (held & sim::ButtonMask(Button::kUp)) != 0;
      if (up && !was_up_) {
        ++presses;
        busy_until_ = now + busy_;
      }
      was_up_ = up;
      held_now = held;
    }
  }

  TabButtons buttons;
  Ticks now = 0;
  std::uint64_t reads = 0;
  int presses = 0;
  std::uint8_t held_now = 0;

 private:
  Ticks busy_;
  Ticks busy_until_ = 0;
  bool was_up_ = false;
};

TEST(TabButtonsTest, EveryClickIsAPressTheFirmwareSees) {
  struct Case {
    const char *what;
    Ticks busy;
    int clicks;
    int gap_ms;  // between one click's release and the next press
    int presses;
  };
  const Case cases[] = {
      {"one click faster than a read", 0, 1, 0, 1},
      {"clicks well apart", 0, 3, 300, 3},
      {"two clicks while the firmware is busy", 150 * kMs, 2, 1, 2},
      {"three quick clicks are at most two presses", 150 * kMs, 3, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(c.busy);
    bench.buttons.AddTab(1);
    for (int i = 0; i < c.clicks; ++i) {
      bench.Press(1, Button::kUp, true);
      bench.Press(1, Button::kUp, false);  // let go before the firmware looked
      bench.Run(c.gap_ms);
    }
    bench.Run(1000);
    EXPECT_EQ(bench.presses, c.presses);
    EXPECT_EQ(bench.held_now, 0);
  }
}

TEST(TabButtonsTest, AHoldIsOnePressUntilLetGo) {
  Bench bench;
  bench.buttons.AddTab(1);
  bench.buttons.AddTab(2);
  bench.Press(1, Button::kUp, true);
  bench.Run(500);
  // Another tab clicking the same button changes nothing while the first holds it.
  bench.Press(2, Button::kUp, true);
  bench.Press(2, Button::kUp, false);
  bench.Run(500);
  EXPECT_EQ(bench.presses, 1);
  EXPECT_EQ(bench.held_now, sim::ButtonMask(Button::kUp));
  bench.Press(1, Button::kUp, false);
  bench.Run(10);
  EXPECT_EQ(bench.held_now, 0);
}

TEST(TabButtonsTest, ATabThatLeavesLetsGoOfItsButtons) {
  Bench bench;
  bench.buttons.AddTab(1);
  bench.buttons.AddTab(2);
  bench.Press(1, Button::kUp, true);
  bench.Press(2, Button::kMode, true);
  bench.Run(10);
  bench.buttons.RemoveTab(1);
  bench.Run(200);
  EXPECT_EQ(bench.held_now, sim::ButtonMask(Button::kMode));
  EXPECT_EQ(bench.buttons.tabs(), 1);
  // A short press lasts its minimum even when the tab goes at once.
  bench.Press(2, Button::kUp, true);
  bench.buttons.ReleaseTab(2);
  bench.Run(static_cast<int>(panel::kMinimumPress / kMs) - 5);
  EXPECT_EQ(bench.held_now, sim::ButtonMask(Button::kUp));
  bench.Run(10);
  EXPECT_EQ(bench.held_now, 0);
}

}  // namespace
}  // namespace corvane::web
