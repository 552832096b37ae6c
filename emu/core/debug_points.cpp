/*
 * Keeps an exact set or list beside a bitmap for each kind of point, and every change must leave
 * the two in step. A clear bit ends a lookup at once, so a bit missing for a live point would hide
 * it, while a stale one only costs an exact test.
 */
#include "emu/core/debug_points.h"

#include <algorithm>

namespace corvane::emu::core {

void DebugPoints::AddBreakpoint(std::uint32_t address) {
  address &= ~1u;
  breakpoints_.insert(address);
  break_filter_.set(BreakSlot(address));
}

void DebugPoints::RemoveBreakpoint(std::uint32_t address) {
  address &= ~1u;
  if (breakpoints_.erase(address) == 0) return;
  // The slot stays set while another breakpoint shares it.
  const unsigned slot = BreakSlot(address);
  // 0x1000 and 0x21000 both fall in slot 0x800, so removing one must not hide the other.
  const bool shared = std::any_of(breakpoints_.begin(), breakpoints_.end(),
                                  [slot](std::uint32_t other) { return BreakSlot(other) == slot; });
  if (!shared) break_filter_.reset(slot);
}

void DebugPoints::AddWatchpoint(std::uint32_t address, std::uint32_t size, unsigned access) {
  // Duplicates are kept, and each removal takes out one matching entry.
  watchpoints_.push_back({address, size == 0 ? 1 : size, access});
  RebuildWatchFilter();
}

void DebugPoints::RemoveWatchpoint(std::uint32_t address, std::uint32_t size, unsigned access) {
  size = size == 0 ? 1 : size;
  const auto found =
      std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint &w) {
        return w.address == address && w.size == size && w.access == access;
      });
  if (found == watchpoints_.end()) return;
  watchpoints_.erase(found);
  RebuildWatchFilter();
}

void DebugPoints::Clear() {
  breakpoints_.clear();
  break_filter_.reset();
  watchpoints_.clear();
  watch_filter_.reset();
}

void DebugPoints::RebuildWatchFilter() {
  watch_filter_.reset();
  for (const Watchpoint &w : watchpoints_) {
    const std::uint64_t first = w.address >> kWatchGranuleBits;
    // Widened to 64 bits so a range ending at the top of memory does not wrap; 0x1008 with size
    // 0x10 covers granules 0x100 and 0x101.
    const std::uint64_t last = (std::uint64_t{w.address} + w.size - 1) >> kWatchGranuleBits;
    if (last - first + 1 >= kWatchSlots) {
      watch_filter_.set();
      return;
    }
    for (std::uint64_t g = first; g <= last; ++g) watch_filter_.set(g & (kWatchSlots - 1));
  }
}

bool DebugPoints::WatchedSlow(std::uint32_t address, unsigned width, unsigned access) const {
  const std::uint64_t end = std::uint64_t{address} + width;
  return std::any_of(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint &w) {
    // Half-open ranges overlap when each starts before the other ends.
    return (w.access & access) != 0 && address < std::uint64_t{w.address} + w.size &&
           w.address < end;
  });
}

}  // namespace corvane::emu::core
