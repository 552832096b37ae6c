// A debug target of the tests' own: 18 registers, 256 bytes of memory at 0x1000 of which
// the upper half is read-only, a CPSR that refuses modes the core lacks, and a record of the
// breakpoints and watchpoints set.
#ifndef CORVANE_TESTS_GDB_FAKE_TARGET_H
#define CORVANE_TESTS_GDB_FAKE_TARGET_H

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <vector>

#include "emu/gdb/debug_target.h"

namespace corvane::emu::gdb {

class FakeTarget : public DebugTarget {
 public:
  static constexpr std::uint32_t kBase = 0x1000, kSize = 0x100, kReadOnly = 0x1080;

  FakeTarget() {
    // Register n repeats the hex digit n, so r[2] is 0x22222222 and a mix-up of registers is easy
    // to see.
    for (unsigned i = 0; i < 16; ++i) r[i] = 0x11111111u * (i % 16);
    cpsr = 0x60000030;  // User mode, Thumb, Z and C
    // Each byte equals its offset: address 0x10FE holds 0xFE.
    for (std::uint32_t i = 0; i < kSize; ++i) memory[i] = static_cast<std::uint8_t>(i);
  }

  bool ReadRegister(unsigned n, std::uint32_t &value) override {
    if (n < 16)
      value = r[n];
    else if (n == kRegCpsr)
      value = cpsr;
    else if (n == kRegSpsr)
      value = spsr;
    else
      return false;
    return true;
  }
  bool WriteRegister(unsigned n, std::uint32_t value) override {
    if (n < 16)
      r[n] = value;
    else if (n == kRegCpsr && ValidMode(value))
      cpsr = value;
    else if (n == kRegSpsr)
      spsr = value;
    else
      return false;
    return true;
  }
  // As the core: a CPSR whose mode field names no mode is refused.
  static bool ValidMode(std::uint32_t cpsr) {
    const std::uint32_t mode = cpsr & 0x1F;
    return mode == 0x10 || mode == 0x11 || mode == 0x12 || mode == 0x13 || mode == 0x17 ||
           mode == 0x1B || mode == 0x1F;
  }
  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::uint32_t size) override {
    std::vector<std::uint8_t> out;
    for (std::uint64_t a = address; a < std::uint64_t{address} + size; ++a) {
      if (a < kBase || a >= kBase + kSize) break;
      out.push_back(memory[a - kBase]);
    }
    return out;
  }
  bool WriteMemory(std::uint32_t address, const std::vector<std::uint8_t> &bytes) override {
    if (address < kBase || address + bytes.size() > kReadOnly) return false;
    std::copy(bytes.begin(), bytes.end(), memory.begin() + (address - kBase));
    return true;
  }
  bool InsertBreakpoint(std::uint32_t address) override {
    return breakpoints.insert(address).second;
  }
  bool RemoveBreakpoint(std::uint32_t address) override { return breakpoints.erase(address) == 1; }
  bool InsertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override {
    watchpoints.insert({kind, address, length});
    return true;
  }
  bool RemoveWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override {
    return watchpoints.erase({kind, address, length}) == 1;
  }

  std::array<std::uint32_t, 16> r{};
  std::uint32_t cpsr = 0, spsr = 0;
  std::array<std::uint8_t, kSize> memory{};
  std::set<std::uint32_t> breakpoints;
  std::set<std::tuple<WatchKind, std::uint32_t, std::uint32_t>> watchpoints;
};

}  // namespace corvane::emu::gdb

#endif
