// Which instrument button a terminal key holds down.
//
// A terminal reports key presses, never releases: a held key arrives again every 30 to
// 50 ms after a first delay of 200 to 600 ms. The firmware, though, reads button levels and
// repeats actions itself (the frequency edit steps a digit every 150 ms while Up is held).
//
// Every key is a press of its own: held until the firmware has read the button port with it
// held, and at least panel::kMinimumPress of virtual time, then let go, and let go until the
// firmware has read the port with no button held before the next press begins. Keys typed
// faster than the firmware reads (five taps of Up 30 ms apart while the edit waits out its
// 150 ms) wait their turn in a queue, so each is one press and one step. A key held down is
// told from fast taps by the terminal's repeat delay: its second arrival comes after a pause
// of 200 ms or more and the third right behind it; from then on the press lasts as long as
// the repeats keep coming.
#ifndef CORVANE_BENCH_HELD_BUTTON_H
#define CORVANE_BENCH_HELD_BUTTON_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "panel/button_press.h"
#include "sim/clock.h"
#include "sim/parts/buttons.h"

namespace corvane::bench {

class HeldButton {
 public:
  using WallTime = std::chrono::steady_clock::time_point;

  static constexpr sim::Ticks kMinimumRelease = sim::TicksFromMillis(10);
  // Longer than the gap between a held key's repeats.
  static constexpr std::chrono::milliseconds kRepeatGap{100};
  // The shortest and longest delay before a terminal's first repeat.
  static constexpr std::chrono::milliseconds kRepeatDelayMin{200};
  static constexpr std::chrono::milliseconds kRepeatDelayMax{1000};
  // Taps beyond this many waiting are dropped: a stuck key must not queue up minutes.
  static constexpr std::size_t kMaxWaiting = 16;

  // A key for `button` came in: `virtual_now` on the board's clock, `port_reads` the
  // board's count of button-port reads so far.
  void Press(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
             std::uint64_t port_reads);

  // Lets go of the button once it has been seen and held long enough, starts the next one
  // once the release has been seen. Returns the button now held, if any.
  std::optional<sim::Button> Update(WallTime wall_now, sim::Ticks virtual_now,
                                    std::uint64_t port_reads);

  std::optional<sim::Button> held() const {
    return current_ ? std::optional<sim::Button>(current_->button) : std::nullopt;
  }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Pending {
    sim::Button button;
    bool hold;  // a held key: on while its repeats come
  };
  struct Current {
    sim::Button button;
    bool hold;
    sim::Ticks pressed_at;
    std::uint64_t reads_at_press;
  };

  void Start(sim::Ticks virtual_now, std::uint64_t port_reads);

  std::optional<Current> current_;
  std::deque<Pending> waiting_;
  // The release before the next press: when, and the reads by then.
  sim::Ticks released_at_ = 0;
  std::optional<std::uint64_t> reads_at_release_;
  // The last key that came in, for telling repeats from taps.
  std::optional<sim::Button> last_button_;
  WallTime last_key_{};
  bool maybe_repeat_ = false;  // the last key came after a pause like a repeat delay
  bool repeating_ = false;     // the last key's repeats are coming
};

}  // namespace corvane::bench

#endif
