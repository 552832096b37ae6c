// The command layer of the GDB server: one client's packets turned into calls on the
// debug target, replies, and requests to resume. Nothing here touches a socket, so the
// whole conversation can be tested with a target of the tests' own.
#ifndef CORVANE_EMU_GDB_GDB_COMMANDS_H
#define CORVANE_EMU_GDB_GDB_COMMANDS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/gdb/debug_target.h"

namespace corvane::emu::gdb {

// What the client asked the stopped core to do next.
struct Resume {
  enum class Kind { kContinue, kStep, kDetach, kKill, kReverseStep, kReverseContinue };
  Kind kind = Kind::kContinue;
};

// The target description GDB reads with qXfer: the ARM core registers, and the current
// mode's SPSR.
std::string_view TargetDescriptionXml();

class GdbCommands {
 public:
  // How many breakpoint addresses and watchpoints a client may set at once; one more is
  // refused with an error that says so (GDB then reports that it cannot insert it).
  static constexpr std::size_t kMaxBreakpoints = 1024;
  static constexpr std::size_t kMaxWatchpoints = 32;

  // Runs a `monitor` command line and returns what it prints.
  using Monitor = std::function<std::string(std::string_view command)>;

  GdbCommands(DebugTarget &target, Monitor monitor)
      : target_(target), monitor_(std::move(monitor)) {}

  struct Outcome {
    std::vector<std::string> replies;  // payloads to send, in order (none for `k`)
    std::optional<Resume> resume;      // the core is to run (or the session to end)
    bool no_ack_after_reply = false;   // QStartNoAckMode: acks stop after this reply
  };
  Outcome Handle(std::string_view payload);

  // The reply that tells the client why the core stopped (also what `?` repeats).
  std::string StopReply(const StopEvent &stop);
  void set_last_stop(const StopEvent &stop) { last_stop_ = stop; }

  // Removes every breakpoint and watchpoint the client set: when it detaches or leaves.
  void ClearAll();

 private:
  struct Breakpoint {
    int software = 0, hardware = 0;
  };
  struct Watchpoint {
    WatchKind kind;
    std::uint32_t address, length;
  };

  std::string ReadRegisters();
  std::string WriteRegisters(std::string_view hex);
  std::string ReadOneRegister(std::string_view args);
  std::string WriteOneRegister(std::string_view args);
  std::string ReadMemory(std::string_view args);
  std::string WriteMemory(std::string_view args, bool binary);
  std::string Point(std::string_view args, bool insert);
  std::string Query(std::string_view payload, Outcome &outcome);
  std::optional<Resume> ResumeOf(std::string_view payload, std::string &error);

  DebugTarget &target_;
  Monitor monitor_;
  std::map<std::uint32_t, Breakpoint> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  StopEvent last_stop_{StopEvent::Kind::kAttached};
};

}  // namespace corvane::emu::gdb

#endif
