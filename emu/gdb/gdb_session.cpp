/*
 * Turns stops of the emulated core and activity on the socket into what the debugger is told, and
 * its answer into whether the engine runs on. WaitForClient, Poll and Stopped lead into Serve,
 * which holds the core until the client resumes it and carries out reverse requests in the
 * meantime. A client can come or go during these calls, so UpdateExceptionStops is called along
 * the way to keep the core's exception stops in line.
 */
#include "emu/gdb/gdb_session.h"

#include <algorithm>

namespace corvane::emu::gdb {

namespace {

constexpr int kSigIll = 4, kSigTrap = 5, kSigSegv = 11;

bool IsFault(emu::core::Trap trap) {
  return trap == emu::core::Trap::kUndefined || trap == emu::core::Trap::kSoftwareInterrupt ||
         trap == emu::core::Trap::kPrefetchAbort || trap == emu::core::Trap::kDataAbort;
}

// A software interrupt counts as a fault in IsFault but has no case here, so it is reported as
// SIGTRAP.
int SignalOf(emu::core::Trap trap) {
  switch (trap) {
    case emu::core::Trap::kUndefined:
      return kSigIll;
    case emu::core::Trap::kPrefetchAbort:
    case emu::core::Trap::kDataAbort:
      return kSigSegv;
    default:
      return kSigTrap;
  }
}

}  // namespace

// Member order matters: server_ uses target_ and monitor_, so it is built after them and destroyed
// before them.
GdbSession::GdbSession(emu::core::Arm7tdmi &core, sim::Board &board,
                       CoreDebugTarget::SramWriter write_sram)
    : core_(core),
      board_(board),
      target_(core, board, std::move(write_sram)),
      monitor_(board),
      server_(target_, [this](std::string_view line) { return monitor_.Run(line); }) {}

bool GdbSession::Listen(std::uint16_t port, std::string &error) {
  return server_.Listen(port, error);
}

void GdbSession::set_hold_at_faults(bool hold) {
  hold_at_faults_ = hold;
  UpdateExceptionStops();
}

void GdbSession::UpdateExceptionStops() {
  // Traps stop the core only for someone who wants to see them.
  core_.set_stop_on_exception(hold_at_faults_ || server_.connected());
}

sim::Ticks GdbSession::RunLimit(sim::Ticks until) const {
  sim::Ticks limit = std::min(until, board_.clock().now() + kPollTicks);
  if (const std::optional<sim::Ticks> event = monitor_.next_event()) {
    // An event already due is moved up to now, so that it cannot put the limit in the past. With
    // the event 0.4 ms ahead and `until` 5 ms ahead, the limit is 0.4 ms ahead, below the 1 ms
    // poll.
    limit = std::min(limit, std::max(*event, board_.clock().now()));
  }
  return limit;
}

GdbSession::Next GdbSession::WaitForClient() {
  if (!server_.WaitForClient()) return Next::kRun;
  UpdateExceptionStops();
  return Serve(StopEvent{StopEvent::Kind::kAttached});
}

GdbSession::Next GdbSession::Poll() {
  // RunLimit ends a stretch at the monitor's next event, so this call comes at that moment, before
  // a client is served.
  monitor_.AdvanceTo(board_.clock().now());
  if (!server_.PollWhileRunning()) {
    UpdateExceptionStops();  // a client that left
    return Next::kRun;
  }
  UpdateExceptionStops();
  return Serve(StopEvent{server_.poll_reason()});
}

GdbSession::Next GdbSession::Stopped(const emu::core::Stop &stop) {
  using emu::core::StopReason;
  switch (stop.reason) {
    case StopReason::kBreakpoint:
      return Serve(StopEvent{StopEvent::Kind::kBreakpoint});
    case StopReason::kWatchpoint:
      return Serve(target_.WatchStop(stop.address, stop.access));
    case StopReason::kStep:
      return Serve(StopEvent{StopEvent::Kind::kStep});
    case StopReason::kException: {
      // The FIQ is the firmware's business; a step goes on into its vector. The core looks
      // for breakpoints before each instruction but the first of a run, so a breakpoint on
      // the vector it just entered is reported here.
      if (!IsFault(stop.trap)) {
        if (server_.connected() && target_.HasBreakpoint(core_.pc())) {
          return Serve(StopEvent{StopEvent::Kind::kBreakpoint});
        }
        return Next::kRun;
      }
      if (!server_.connected()) {
        // Without the hold, or when the wait is given up, the run goes on past the trap.
        if (!hold_at_faults_ || !server_.WaitForClient()) return Next::kRun;
        UpdateExceptionStops();
      }
      StopEvent event{StopEvent::Kind::kFault};
      event.signal = SignalOf(stop.trap);
      return Serve(event);
    }
    default:
      return Next::kRun;
  }
}

GdbSession::Next GdbSession::Serve(const StopEvent &event) {
  StopEvent stop = event;
  Resume resume;
  // Going back is done here, with the client waiting: it is told of the stop and goes on.
  for (;;) {
    // A step armed earlier is undone first: left on, it would stop a later continue, or a replay
    // in Reverse, after one instruction. It is armed again below when the client asks for a step.
    core_.set_single_step(false);
    resume = server_.ServeStop(stop);
    UpdateExceptionStops();
    if (resume.kind != Resume::Kind::kReverseStep &&
        resume.kind != Resume::Kind::kReverseContinue) {
      break;
    }
    stop = Reverse(resume.kind == Resume::Kind::kReverseStep);
  }
  switch (resume.kind) {
    case Resume::Kind::kStep:
      core_.set_single_step(true);
      return Next::kRun;
    case Resume::Kind::kKill:
      return Next::kKill;
    case Resume::Kind::kContinue:
    case Resume::Kind::kDetach:
    case Resume::Kind::kReverseStep:
    case Resume::Kind::kReverseContinue:
      break;
  }
  return Next::kRun;
}

// at_start tells the client that there is nothing further back: without a history or when StepBack
// fails the core has not moved, and after a ReverseContinue without a hit it stands at the oldest
// moment kept.
StopEvent GdbSession::Reverse(bool step) {
  StopEvent at_start{StopEvent::Kind::kStep};
  at_start.history_start = true;
  if (history_ == nullptr) return at_start;
  const sim::Ticks now = board_.clock().now();
  if (step) return history_->StepBack(now) ? StopEvent{StopEvent::Kind::kStep} : at_start;
  const std::optional<ReplayHistory::Hit> hit = history_->ReverseContinue();
  if (!hit) return at_start;
  if (hit->stop.reason == emu::core::StopReason::kWatchpoint) {
    return target_.WatchStop(hit->stop.address, hit->stop.access);
  }
  return StopEvent{StopEvent::Kind::kBreakpoint};
}

}  // namespace corvane::emu::gdb
