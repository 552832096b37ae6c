/*
 * Combines what each tab holds into the one byte of buttons the board is to see, bit b of it
 * belonging to waits_[b]. Press, ReleaseTab and RemoveTab only change the tabs' bytes and the wait
 * flags. Update then moves each button through its states and returns the byte, so it has to be
 * called repeatedly with the current time and read count for a waiting press to end.
 */
#include "web/tab_buttons.h"

#include "panel/button_press.h"

namespace corvane::web {

std::uint8_t TabButtons::TabsHold() const {
  std::uint8_t held = 0;
  for (const auto &[tab, buttons] : tabs_) held = static_cast<std::uint8_t>(held | buttons);
  return held;
}

bool TabButtons::Seen(const Wait &w, sim::Ticks now, std::uint64_t reads) {
  // The comparison is strict: a press made at read count 7 needs a count of at least 8, and the
  // minimum time as well.
  return reads > w.reads_at_press && now - w.pressed_at >= panel::kMinimumPress;
}

void TabButtons::Press(int tab, sim::Button button, bool down, sim::Ticks now,
                       std::uint64_t reads) {
  const auto index = static_cast<std::size_t>(button);
  const auto bit = sim::ButtonMask(button);
  Wait &w = waits_[index];
  std::uint8_t &mine = tabs_[tab];
  if (down) {
    if ((mine & bit) != 0) return;
    const bool held_elsewhere = (TabsHold() & bit) != 0;
    mine = static_cast<std::uint8_t>(mine | bit);
    if (w.lingering && !held_elsewhere) {
      // Update holds back this second press until the first is seen; its times are set there, not
      // here.
      w.again = true;
    } else if ((applied_ & bit) == 0 && !w.gap) {
      w.pressed_at = now;
      w.reads_at_press = reads;
    }
  } else if ((mine & bit) != 0) {
    mine = static_cast<std::uint8_t>(mine & ~bit);
    if ((TabsHold() & bit) == 0) w.lingering = true;
  }
}

void TabButtons::ReleaseTab(int tab) {
  const auto found = tabs_.find(tab);
  if (found == tabs_.end()) return;
  // Copied before the tab's byte is cleared, so that TabsHold counts the other tabs alone and a
  // button one of them still holds does not linger.
  const std::uint8_t buttons = found->second;
  found->second = 0;
  const std::uint8_t still = TabsHold();
  for (std::size_t b = 0; b < waits_.size(); ++b) {
    if ((buttons >> b & 1) != 0 && (still >> b & 1) == 0) waits_[b].lingering = true;
  }
}

void TabButtons::RemoveTab(int tab) {
  ReleaseTab(tab);
  tabs_.erase(tab);
}

void TabButtons::Reset() {
  for (auto &[tab, buttons] : tabs_) buttons = 0;
  waits_ = {};
  applied_ = 0;
}

std::uint8_t TabButtons::Update(sim::Ticks now, std::uint64_t reads) {
  const std::uint8_t held = TabsHold();
  std::uint8_t out = 0;
  for (std::size_t b = 0; b < waits_.size(); ++b) {
    Wait &w = waits_[b];
    const bool tab_holds = (held >> b & 1) != 0;
    if (w.again && Seen(w, now, reads)) {
      // The first press was seen: up until the firmware reads it up.
      w.again = false;
      w.lingering = false;
      w.gap = true;
      w.reads_at_gap = reads;
    }
    // A gap opened just above has reads_at_gap equal to reads, so it cannot end in the same call:
    // the button is up in at least one returned byte.
    if (w.gap && reads > w.reads_at_gap) {
      // And down again: the second press, as long as a tab holds it or until it is seen.
      w.gap = false;
      w.pressed_at = now;
      w.reads_at_press = reads;
      if (!tab_holds) w.lingering = true;
    }
    if (!w.again && w.lingering && (tab_holds || Seen(w, now, reads))) w.lingering = false;
    if (!w.gap && (tab_holds || w.lingering)) out = static_cast<std::uint8_t>(out | 1u << b);
  }
  applied_ = out;
  return out;
}

}  // namespace corvane::web
