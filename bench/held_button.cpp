#include "bench/held_button.h"

namespace corvane::bench {

void HeldButton::Start(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
                       std::uint64_t port_reads) {
  held_ = button;
  repeating_ = false;
  pressed_at_ = virtual_now;
  reads_at_press_ = port_reads;
  last_key_ = wall_now;
}

void HeldButton::Press(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
                       std::uint64_t port_reads) {
  if (!waiting_.empty()) {
    // Behind keys not yet pressed, a repeat of the last one adds nothing.
    if (waiting_.back() != button && waiting_.size() < kMaxWaiting) waiting_.push_back(button);
  } else if (held_ == button) {
    repeating_ = true;
    last_key_ = wall_now;
  } else if (held_ && !Seen(virtual_now, port_reads)) {
    waiting_.push_back(button);
  } else {
    Start(button, wall_now, virtual_now, port_reads);
  }
}

std::optional<sim::Button> HeldButton::Update(WallTime wall_now, sim::Ticks virtual_now,
                                              std::uint64_t port_reads) {
  if (!held_ || !Seen(virtual_now, port_reads)) return held_;
  if (!waiting_.empty()) {
    Start(waiting_.front(), wall_now, virtual_now, port_reads);
    waiting_.pop_front();
  } else if (!repeating_ || wall_now - last_key_ > kRepeatGap) {
    held_.reset();
  }
  return held_;
}

}  // namespace corvane::bench
