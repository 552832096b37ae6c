// What the GDB server needs of the machine it debugs: the registers of the current mode,
// memory as a debugger sees it, and breakpoints and watchpoints. Running and stopping are
// not here: the engine that runs the core owns its loop and hands the server each stop
// (emu/gdb/gdb_server.h).
#ifndef CORVANE_EMU_GDB_DEBUG_TARGET_H
#define CORVANE_EMU_GDB_DEBUG_TARGET_H

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::emu::gdb {

// Register numbers as the server's target description gives them to GDB.
constexpr unsigned kRegSp = 13, kRegLr = 14, kRegPc = 15;
constexpr unsigned kRegCpsr = 25;  // where GDB's ARM core feature puts it
constexpr unsigned kRegSpsr = 26;  // of the current mode; reads 0 in User and System mode

enum class WatchKind { kWrite, kRead, kAccess };

// Why the core stopped.
struct StopEvent {
  enum class Kind {
    kAttached,    // halted because a debugger attached (or at reset, waiting for one)
    kInterrupt,   // the debugger asked (Ctrl-C)
    kStep,        // one instruction done
    kBreakpoint,  // about to execute a breakpoint's address
    kWatchpoint,  // an access to a watched address just completed
    kFault,       // the core took an undefined, abort or software-interrupt trap
  };
  Kind kind = Kind::kInterrupt;
  WatchKind watch = WatchKind::kWrite;
  std::uint32_t watch_address = 0;  // the data address of the access that hit
  int signal = 5;                   // for kFault: the POSIX signal number GDB is told
  // Going back, the core reached the start of the history: GDB says there is no more.
  bool history_start = false;
};

class DebugTarget {
 public:
  virtual ~DebugTarget() = default;

  // r0-r15 of the current mode, kRegCpsr, kRegSpsr; false for any other number.
  virtual bool ReadRegister(unsigned number, std::uint32_t &value) = 0;
  virtual bool WriteRegister(unsigned number, std::uint32_t value) = 0;

  // As many bytes from `address` on as can be read without side effects, up to `size`; fewer
  // (perhaps none) where readable memory ends.
  virtual std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::uint32_t size) = 0;
  // All or nothing: false (nothing written) when any byte cannot be written.
  virtual bool WriteMemory(std::uint32_t address, const std::vector<std::uint8_t> &bytes) = 0;

  // A stop before the instruction at `address` executes (either state). Insertion twice at
  // one address is the caller's business: the server inserts each address once.
  virtual bool InsertBreakpoint(std::uint32_t address) = 0;
  virtual bool RemoveBreakpoint(std::uint32_t address) = 0;
  // A stop after an access of `kind` that touches [address, address + length).
  virtual bool InsertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) = 0;
  virtual bool RemoveWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) = 0;
};

}  // namespace corvane::emu::gdb

#endif
