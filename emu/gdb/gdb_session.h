// The GDB server attached to the engine that runs the emulated core.
//
// The engine keeps its own run loop and calls the session at three places:
//   - before each stretch of running, RunLimit(): the core runs no further than that, so the
//     session looks at the socket often enough for Ctrl-C and a button press ends on time;
//   - after each stretch, Poll(): a client that attached or interrupted halts the core and
//     is served there;
//   - when the core's Run() returns a stop of its own (breakpoint, watchpoint, single step,
//     exception), Stopped().
// Each returns whether the run goes on or the client killed it. While the session serves a
// client the engine is inside one of these calls, so virtual time stands still: no timer
// tick, no conversion, no Flash/EE progress; the core resumes at the cycle it stopped at.
#ifndef CORVANE_EMU_GDB_GDB_SESSION_H
#define CORVANE_EMU_GDB_GDB_SESSION_H

#include <functional>
#include <memory>
#include <string>

#include "emu/core/arm7tdmi.h"
#include "emu/gdb/bench_monitor.h"
#include "emu/gdb/core_debug_target.h"
#include "emu/gdb/gdb_server.h"
#include "emu/gdb/replay_history.h"
#include "sim/board.h"

namespace corvane::emu::gdb {

class GdbSession {
 public:
  enum class Next { kRun, kKill };

  // Virtual time the core runs between two looks at the socket.
  static constexpr sim::Ticks kPollTicks = sim::TicksFromMillis(1);

  GdbSession(emu::core::Arm7tdmi &core, sim::Board &board, CoreDebugTarget::SramWriter write_sram);

  // 127.0.0.1:port; false with `error` set.
  bool Listen(std::uint16_t port, std::string &error);
  std::uint16_t port() const { return server_.port(); }
  bool attached() const { return server_.connected(); }
  // See GdbServer::set_idle: what a front panel does while it waits for the debugger.
  void set_idle(std::function<bool()> idle, int interval_ms = 50) {
    server_.set_idle(std::move(idle), interval_ms);
  }
  // A trap with no client attached waits for one (the front panel keeps the state for
  // GDB); otherwise the run goes on in the trap's loop.
  void set_hold_at_faults(bool hold);

  // Blocks until a client attaches and serves it with the core where it stands (at the
  // reset vector for --gdb-wait).
  Next WaitForClient();

  sim::Ticks RunLimit(sim::Ticks until) const;
  Next Poll();
  Next Stopped(const emu::core::Stop &stop);
  // The run is over: the client is told that the program exited with `status`.
  void Exited(int status) { server_.ReportExit(status); }

  BenchMonitor &monitor() { return monitor_; }
  // The debugger's writes so far (ReplayHistory::BeforeRun).
  std::uint64_t writes() const { return target_.writes(); }
  // The history that reverse execution moves in; without one, going back is refused.
  void set_history(ReplayHistory *history) { history_ = history; }

 private:
  Next Serve(const StopEvent &event);
  // bs and bc: the core moved back in the history, and why it stopped there.
  StopEvent Reverse(bool step);
  void UpdateExceptionStops();

  emu::core::Arm7tdmi &core_;
  sim::Board &board_;
  CoreDebugTarget target_;
  BenchMonitor monitor_;
  GdbServer server_;
  bool hold_at_faults_ = false;
  ReplayHistory *history_ = nullptr;
};

}  // namespace corvane::emu::gdb

#endif
