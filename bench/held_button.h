// Which instrument button a terminal key holds down.
//
// A terminal reports key presses, never releases: a held key arrives again every 30 to
// 50 ms after a first delay of about 500 ms. The firmware, though, reads button levels and
// repeats actions itself (the frequency edit steps a digit every 150 ms while Up is held),
// so a key counts as held for as long as its repeats keep coming.
//
// A single press is held only as long as a short press of a real button: until the
// firmware has read the button port with it held, and at least kMinimumPress of virtual
// time. Holding it on until the first repeat could have come (600 ms) would run actions
// the user did not ask for: the frequency edit waits 300 ms after Set and then takes a
// still-held Set as the one that closes it, and Up would step a digit four times.
//
// Keys typed faster than the firmware looks (Enter, Up while the edit still waits) are
// pressed one after the other, each until it was seen, so none is lost.
#ifndef CORVANE_BENCH_HELD_BUTTON_H
#define CORVANE_BENCH_HELD_BUTTON_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim/buttons.h"
#include "sim/clock.h"

namespace corvane::bench {

class HeldButton {
 public:
  using WallTime = std::chrono::steady_clock::time_point;

  // Shorter than the firmware's fastest repeat wait (150 ms), so a press acts once.
  static constexpr sim::Ticks kMinimumPress = sim::TicksFromMillis(100);
  // Longer than the gap between a held key's repeats.
  static constexpr std::chrono::milliseconds kRepeatGap{100};

  // A key for `button` came in: `virtual_now` on the board's clock, `port_reads` the
  // board's count of button-port reads so far.
  void Press(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
             std::uint64_t port_reads);

  // Lets go of the button once no repeat has come for a while and the firmware has seen
  // it. Returns the button now held, if any.
  std::optional<sim::Button> Update(WallTime wall_now, sim::Ticks virtual_now,
                                    std::uint64_t port_reads);

  std::optional<sim::Button> held() const { return held_; }

 private:
  static constexpr std::size_t kMaxWaiting = 8;

  void Start(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
             std::uint64_t port_reads);
  bool Seen(sim::Ticks virtual_now, std::uint64_t port_reads) const {
    return port_reads > reads_at_press_ && virtual_now - pressed_at_ >= kMinimumPress;
  }

  std::optional<sim::Button> held_;
  std::deque<sim::Button> waiting_;
  bool repeating_ = false;
  WallTime last_key_{};
  sim::Ticks pressed_at_ = 0;
  std::uint64_t reads_at_press_ = 0;
};

}  // namespace corvane::bench

#endif
