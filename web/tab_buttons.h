// The instrument's buttons as the tabs work them: each tab holds its own; the board sees
// every tab's held buttons together.
//
// A button let go before the firmware has read the port with it held, and before a short
// press's time (panel::kMinimumPress) has passed, stays held until both, so a
// quick click is a press the firmware sees. A second press that comes while the first one
// still waits to be seen is not merged into it: once the first has been seen, the button
// is up until the firmware has read it up, and then the second press begins. So two quick
// clicks step a digit twice, as on the terminal panel; presses beyond that second one,
// while it too waits, are one press.
#ifndef CORVANE_WEB_TAB_BUTTONS_H
#define CORVANE_WEB_TAB_BUTTONS_H

#include <array>
#include <cstdint>
#include <map>

#include "sim/clock.h"
#include "sim/parts/buttons.h"

namespace corvane::web {

class TabButtons {
 public:
  // `now` is the board's time, `reads` its count of button-port reads so far.
  void Press(int tab, sim::Button button, bool down, sim::Ticks now, std::uint64_t reads);
  void ReleaseTab(int tab);
  void AddTab(int tab) { tabs_[tab] = 0; }
  void RemoveTab(int tab);
  // A new board: nothing held, nothing waiting.
  void Reset();

  // The buttons the board is to hold now.
  std::uint8_t Update(sim::Ticks now, std::uint64_t reads);

  int tabs() const { return static_cast<int>(tabs_.size()); }

 private:
  struct Wait {
    bool lingering = false;  // let go, held until seen
    bool again = false;      // pressed again before it was seen
    bool gap = false;        // up between two presses until the port is read
    sim::Ticks pressed_at = 0;
    std::uint64_t reads_at_press = 0;
    std::uint64_t reads_at_gap = 0;
  };
  std::uint8_t TabsHold() const;
  static bool Seen(const Wait &w, sim::Ticks now, std::uint64_t reads);

  std::map<int, std::uint8_t> tabs_;
  std::array<Wait, 8> waits_{};
  std::uint8_t applied_ = 0;
};

}  // namespace corvane::web

#endif
