// A bare ARM7TDMI core on a small memory map of the tests' own: 8 KB of read-only code at 0
// (vectors included), 8 KB of RAM at 0x10000, and a bus window from 0xFFFF0000 whose
// accesses are logged (reads answer `bus_value`); anything else aborts.
#ifndef CORVANE_TESTS_EMU_CORE_FIXTURE_H
#define CORVANE_TESTS_EMU_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "emu/core/arm7tdmi.h"

namespace corvane::testing {

class CoreTest : public ::testing::Test, public emu::core::CoreBus {
 protected:
  static constexpr std::uint32_t kRam = 0x10000;
  static constexpr std::uint32_t kBus = 0xFFFF0000;
  // Where the tests' code starts, past the vectors.
  static constexpr std::uint32_t kCode = 0x100;

  CoreTest() : rom(0x2000, 0), ram(0x2000, 0), core(*this) {
    core.MapMemory(0, static_cast<std::uint32_t>(rom.size()), rom.data(), false);
    core.MapMemory(kRam, static_cast<std::uint32_t>(ram.size()), ram.data(), true);
    // Every vector loops on itself (b .), so an exception shows where it went.
    for (std::uint32_t v = 0; v < 0x20; v += 4) Arm(v, {0xEAFFFFFE});
  }

  void Arm(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      std::memcpy(rom.data() + address, &w, 4);
      address += 4;
    }
  }
  void Thumb(std::uint32_t address, std::initializer_list<std::uint16_t> halves) {
    for (std::uint16_t h : halves) {
      std::memcpy(rom.data() + address, &h, 2);
      address += 2;
    }
  }
  std::uint32_t RamWord(std::uint32_t address) const {
    std::uint32_t v = 0;
    std::memcpy(&v, ram.data() + (address - kRam), 4);
    return v;
  }
  void SetRamWord(std::uint32_t address, std::uint32_t value) {
    std::memcpy(ram.data() + (address - kRam), &value, 4);
  }

  // Starts at `pc` in `mode` (ARM or Thumb) with the masks clear.
  void StartAt(std::uint32_t pc, bool thumb, emu::core::Mode mode = emu::core::Mode::kSupervisor) {
    core.set_cpsr(static_cast<std::uint32_t>(mode) | (thumb ? emu::core::kCpsrThumb : 0));
    core.set_pc(pc);
  }
  // Runs `n` instructions (single steps); the cycles they took.
  std::uint64_t Step(unsigned n = 1) {
    const std::uint64_t before = core.cycles();
    core.set_single_step(true);
    for (unsigned i = 0; i < n; ++i) RunUntilCycle(~std::uint64_t{0});
    core.set_single_step(false);
    return core.cycles() - before;
  }

  // A status register at kStatus that reads `status_busy` until cycle `status_until`, then
  // `status_ready`.
  static constexpr std::uint32_t kStatus = kBus + 0x10;
  std::uint32_t StatusNow() const {
    return core.cycles() < status_until ? status_busy : status_ready;
  }

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override {
    if (address < kBus) return false;
    value = address == kStatus ? StatusNow() : bus_value;
    log.push_back({false, address, width, value, core.cycles()});
    return true;
  }
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override {
    if (address < kBus) return false;
    log.push_back({true, address, width, value, core.cycles()});
    return true;
  }
  // Runs until the core's cycles reach `until` (or a debug stop).
  emu::core::Stop RunUntilCycle(std::uint64_t until) {
    run_until = until;
    core.set_limit(until);
    return core.Run();
  }
  bool Boundary() override {
    if (core.cycles() >= run_until) return false;
    core.set_limit(run_until);
    return true;
  }

  struct Logged {
    bool write;
    std::uint32_t address;
    unsigned width;
    std::uint32_t value;
    std::uint64_t cycle;  // the core's cycles() at the access
  };
  std::vector<std::uint8_t> rom, ram;
  emu::core::Arm7tdmi core;
  std::vector<Logged> log;
  std::uint32_t bus_value = 0;
  std::uint64_t status_until = 0;
  std::uint32_t status_busy = 1, status_ready = 0;
  std::uint64_t run_until = 0;
};

}  // namespace corvane::testing

#endif
