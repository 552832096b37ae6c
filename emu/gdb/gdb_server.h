// A GDB remote serial protocol server on a TCP port of 127.0.0.1, one client at a time.
//
// The engine that runs the core owns the loop: while the core runs it calls
// PollWhileRunning() now and then (never blocking; true when the core must stop: a client
// attached or sent Ctrl-C), and each time the core stops it calls ServeStop(), which tells
// the client why and serves its requests until it resumes the core, detaches or leaves.
// Virtual time is the engine's: nothing here reads a clock but the idle callback's pace.
//
// A client that leaves (even mid-packet) counts as a detach: its breakpoints and
// watchpoints are removed and the run goes on; the port stays open for the next one.
//
// While the core runs, the client is heard only for Ctrl-C: whatever else it sends then
// (acks, packets, noise) is read and dropped at once, so that a client flooding a running
// core costs neither memory nor, after the stop, a backlog to work through. What arrives
// while the core is halted is served in the order it came, one read at a time.
#ifndef CORVANE_EMU_GDB_GDB_SERVER_H
#define CORVANE_EMU_GDB_GDB_SERVER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emu/gdb/debug_target.h"
#include "emu/gdb/gdb_commands.h"
#include "emu/gdb/rsp_packet.h"

namespace corvane::emu::gdb {

class GdbServer {
 public:
  GdbServer(DebugTarget &target, GdbCommands::Monitor monitor);
  ~GdbServer();
  GdbServer(const GdbServer &) = delete;
  GdbServer &operator=(const GdbServer &) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and listens. False with `error` set.
  bool Listen(std::uint16_t port, std::string &error);
  std::uint16_t port() const { return port_; }
  bool connected() const { return client_ >= 0; }

  // Called every `interval_ms` of wall time while the server waits for a client or a
  // request; returning false ends the wait (ServeStop then detaches the client).
  void set_idle(std::function<bool()> idle, int interval_ms = 50) {
    idle_ = std::move(idle);
    idle_interval_ms_ = interval_ms;
  }

  // Blocks until a client connects; false when the idle callback gave up first.
  bool WaitForClient();
  // Never blocks. True when the core must stop now: StopEvent::kAttached for a client that
  // just connected, kInterrupt for Ctrl-C (which stop() tells).
  bool PollWhileRunning();
  StopEvent::Kind poll_reason() const { return poll_reason_; }
  // What is read and not yet served (for the tests: it stays within one read).
  std::size_t queued() const { return events_.size(); }

  // The core stopped: tell the client (unless it only attached: then it asks) and serve it
  // until it resumes the core. Without a client the core goes on at once.
  Resume ServeStop(const StopEvent &stop);
  // The run ended with `status`: the client is told the program exited, and let go.
  void ReportExit(int status);

 private:
  bool Accept(bool blocking);
  // A second client while one is served is let go at once (its GDB says the connection
  // closed) rather than left waiting unanswered.
  void RefuseExtraClients();
  void Drop();
  bool Send(const std::string &payload);
  bool SendRaw(const std::string &bytes);
  // Reads what is there (waiting up to `timeout_ms`, -1 forever, 0 not at all); false
  // when the client left.
  bool Receive(int timeout_ms);
  // Reads what a client sent to the running core and keeps nothing of it but a Ctrl-C (and
  // what followed it in the same read); false when the client left.
  bool ReceiveWhileRunning();
  // Serves the queued events; sets `resume` when one resumes the core.
  bool ServeEvents(std::optional<Resume> &resume);

  DebugTarget &target_;
  GdbCommands::Monitor monitor_;
  int listener_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<GdbCommands> commands_;
  PacketReader reader_;
  std::deque<PacketReader::Event> events_;
  std::vector<PacketReader::Event> incoming_;  // one read's events, before they are queued
  bool no_ack_ = false;
  std::string last_packet_;  // for a retransmission when the client NAKs it
  int retransmissions_ = 0;
  StopEvent::Kind poll_reason_ = StopEvent::Kind::kInterrupt;
  std::function<bool()> idle_;
  int idle_interval_ms_ = 50;
};

}  // namespace corvane::emu::gdb

#endif
