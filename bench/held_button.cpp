/*
 * Turns key arrivals into button presses that run one after another. Press sorts each arrival into
 * tap or repeat by its wall-clock gap, queues it or marks a press as held, then runs Update.
 * Update ends and starts presses by virtual time and port reads, so the queue moves only when one
 * of the two is called.
 */
#include "bench/held_button.h"

namespace corvane::bench {

void HeldButton::Press(sim::Button button, WallTime wall_now, sim::Ticks virtual_now,
                       std::uint64_t port_reads) {
  const bool same = last_button_ == button;
  const auto gap = wall_now - last_key_;
  last_button_ = button;
  last_key_ = wall_now;
  // Arrivals at 0, 500 and 530 ms: the second queues a tap and sets maybe_repeat_, the third lands
  // here and turns that tap into a hold.
  if (same && (repeating_ || maybe_repeat_) && gap <= kRepeatGap) {
    // A held key: the press made of its first repeat lasts while the repeats come.
    repeating_ = true;
    maybe_repeat_ = false;
    // The queue is checked first because the first repeat's press may not have started yet.
    if (!waiting_.empty() && waiting_.back().button == button) {
      waiting_.back().hold = true;
    } else if (current_ && current_->button == button) {
      current_->hold = true;
    } else {
      waiting_.push_back({button, true});
    }
    Update(wall_now, virtual_now, port_reads);
    return;
  }
  repeating_ = false;
  maybe_repeat_ = same && gap >= kRepeatDelayMin && gap <= kRepeatDelayMax;
  if (waiting_.size() < kMaxWaiting) waiting_.push_back({button, false});
  Update(wall_now, virtual_now, port_reads);
}

void HeldButton::Start(sim::Ticks virtual_now, std::uint64_t port_reads) {
  // The queue must not be empty here; Update checks that before calling.
  const Pending next = waiting_.front();
  waiting_.pop_front();
  current_ = Current{next.button, next.hold, virtual_now, port_reads};
}

std::optional<sim::Button> HeldButton::Update(WallTime wall_now, sim::Ticks virtual_now,
                                              std::uint64_t port_reads) {
  if (current_) {
    const bool seen = port_reads > current_->reads_at_press &&
                      virtual_now - current_->pressed_at >= panel::kMinimumPress;
    // Another button's key ends the hold too, even within kRepeatGap.
    const bool still_repeating =
        current_->hold && last_button_ == current_->button && wall_now - last_key_ <= kRepeatGap;
    if (seen && !still_repeating) {
      current_.reset();
      released_at_ = virtual_now;
      reads_at_release_ = port_reads;
    }
  }
  if (!current_ && !waiting_.empty()) {
    // With no release so far, the first press starts at once. A release made above in this same
    // call fails the strict comparison, so the next press waits for a later call.
    const bool release_seen = !reads_at_release_ || (port_reads > *reads_at_release_ &&
                                                     virtual_now - released_at_ >= kMinimumRelease);
    if (release_seen) Start(virtual_now, port_reads);
  }
  return held();
}

}  // namespace corvane::bench
