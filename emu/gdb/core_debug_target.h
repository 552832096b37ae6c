// The debug target of the emulated ARM7TDMI: the core's registers of the current mode, the
// memory a debugger may read without side effects, and the core's breakpoints and
// watchpoints.
//
// Memory as GDB sees it:
//   0x00000000-0x0000F7FF  Flash/EE (the image, the cell pages from 0xF000), and its
//   0x00080000-0x0008F7FF  address at 0x80000: read from the Flash/EE model. A write sets
//                          the bytes outright, as a probe's flash programming would (not
//                          through the controller: no erase, no timing, FEESTA unchanged).
//   0x00010000-0x00011FFF  SRAM: read and written directly.
//   0xFFFF0000-0xFFFFFFFF  the peripheral window: a read peeks at the models (no flag
//                          cleared, no result consumed); a write is a bus write, exactly
//                          what the firmware's store would do (it may start a conversion,
//                          clear an interrupt, send an SPI byte). Registers no model serves
//                          read as unavailable.
//   anything else          unavailable.
#ifndef CORVANE_EMU_GDB_CORE_DEBUG_TARGET_H
#define CORVANE_EMU_GDB_CORE_DEBUG_TARGET_H

#include <functional>
#include <optional>
#include <vector>

#include "emu/core/arm7tdmi.h"
#include "emu/gdb/debug_target.h"
#include "sim/board.h"

namespace corvane::emu::gdb {

class CoreDebugTarget : public DebugTarget {
 public:
  // Writes SRAM behind the core (the engine owns that memory and the core's decoded code).
  using SramWriter = std::function<void(std::uint32_t address, std::uint8_t value)>;

  CoreDebugTarget(emu::core::Arm7tdmi &core, sim::Board &board, SramWriter write_sram)
      : core_(core), board_(board), write_sram_(std::move(write_sram)) {}

  bool ReadRegister(unsigned number, std::uint32_t &value) override;
  bool WriteRegister(unsigned number, std::uint32_t value) override;
  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::uint32_t size) override;
  bool WriteMemory(std::uint32_t address, const std::vector<std::uint8_t> &bytes) override;
  bool InsertBreakpoint(std::uint32_t address) override;
  bool RemoveBreakpoint(std::uint32_t address) override;
  bool InsertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;
  bool RemoveWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;

  // The stop GDB is told of for an access of the core (at `address`, up to a word wide) that
  // hit a watchpoint: the kind GDB set, and an address inside the range it watches.
  StopEvent WatchStop(std::uint32_t address, emu::core::Access access) const;
  bool HasBreakpoint(std::uint32_t address) const;
  // The writes to registers and memory so far: inputs from outside, for the history.
  std::uint64_t writes() const { return writes_; }

 private:
  std::optional<std::uint8_t> ReadByte(std::uint32_t address);
  bool Writable(std::uint32_t address) const;

  struct Watch {
    WatchKind kind;
    std::uint32_t address, length;
  };

  emu::core::Arm7tdmi &core_;
  sim::Board &board_;
  SramWriter write_sram_;
  std::vector<Watch> watches_;
  std::uint64_t writes_ = 0;
};

}  // namespace corvane::emu::gdb

#endif
