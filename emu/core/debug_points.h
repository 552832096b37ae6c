// The core's breakpoints and watchpoints, looked up in constant time whatever their number.
//
// Every instruction of a debugged run asks whether its address has a breakpoint, and every
// load and store whether it touches a watched range, so the lookup must not grow with the
// number set. Each kind has a bitmap in front of it: breakpoints by half-word address
// modulo 128 KB, watchpoints by 16-byte granule modulo 64 KB. An address whose bit is clear
// (nearly all of them) is answered by that one bit; only a set bit, which another address
// of the same residue may share, goes on to the exact test. The number of points is the
// caller's to limit (the GDB server does).
#ifndef CORVANE_EMU_CORE_DEBUG_POINTS_H
#define CORVANE_EMU_CORE_DEBUG_POINTS_H

#include <bitset>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace corvane::emu::core {

class DebugPoints {
 public:
  // Breakpoints on instruction addresses (bit 0 ignored: either state).
  void AddBreakpoint(std::uint32_t address);
  void RemoveBreakpoint(std::uint32_t address);
  bool HasBreakpoint(std::uint32_t address) const {
    return break_filter_.test(BreakSlot(address)) && breakpoints_.count(address & ~1u) != 0;
  }
  bool has_breakpoints() const { return !breakpoints_.empty(); }

  // Watchpoints on [address, address + size) for accesses that share a bit with `access`
  // (the core's Access values: 1 read, 2 write, 3 either).
  void AddWatchpoint(std::uint32_t address, std::uint32_t size, unsigned access);
  void RemoveWatchpoint(std::uint32_t address, std::uint32_t size, unsigned access);
  bool Watched(std::uint32_t address, unsigned width, unsigned access) const {
    const std::uint32_t last = address + width - 1;
    if (!watch_filter_.test(WatchSlot(address)) && !watch_filter_.test(WatchSlot(last))) {
      return false;
    }
    return WatchedSlow(address, width, access);
  }
  bool has_watchpoints() const { return !watchpoints_.empty(); }

  void Clear();

 private:
  static constexpr unsigned kBreakSlots = 1u << 16;
  static constexpr unsigned kWatchGranuleBits = 4;
  static constexpr unsigned kWatchSlots = 1u << 12;

  static unsigned BreakSlot(std::uint32_t address) { return (address >> 1) & (kBreakSlots - 1); }
  static unsigned WatchSlot(std::uint32_t address) {
    return (address >> kWatchGranuleBits) & (kWatchSlots - 1);
  }
  bool WatchedSlow(std::uint32_t address, unsigned width, unsigned access) const;
  void RebuildWatchFilter();

  struct Watchpoint {
    std::uint32_t address, size;
    unsigned access;
  };

  std::unordered_set<std::uint32_t> breakpoints_;
  std::bitset<kBreakSlots> break_filter_;
  std::vector<Watchpoint> watchpoints_;
  std::bitset<kWatchSlots> watch_filter_;
};

}  // namespace corvane::emu::core

#endif
