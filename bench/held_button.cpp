#include "bench/held_button.h"

namespace corvane::bench {

void HeldButton::Press(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
                       std::uint64_t port_reads) {
  if (held_ == button) {
    repeating_ = true;
  } else {
    held_ = button;
    repeating_ = false;
    pressed_at_ = virtual_now;
    reads_at_press_ = port_reads;
  }
  last_key_ = wall_now;
}

std::optional<sim::Button> HeldButton::Update(WallTime wall_now, sim::Ticks virtual_now,
                                              std::uint64_t port_reads) {
  if (!held_) return held_;
  const bool seen = port_reads > reads_at_press_ && virtual_now - pressed_at_ >= kMinimumPress;
  const bool repeats_stopped = !repeating_ || wall_now - last_key_ > kRepeatGap;
  if (seen && repeats_stopped) held_.reset();
  return held_;
}

}  // namespace corvane::bench
