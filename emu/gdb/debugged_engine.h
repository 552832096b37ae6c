// The emulated image's engine with a GDB server on it (`--gdb PORT`): runs the engine in
// stretches that the session bounds, hands the session every stop of the core, and looks at
// the socket between stretches, so that Ctrl-C and an attaching client halt the core within
// a millisecond of virtual time. While the session serves a client, nothing runs and the
// virtual clock stands still.
#ifndef CORVANE_EMU_GDB_DEBUGGED_ENGINE_H
#define CORVANE_EMU_GDB_DEBUGGED_ENGINE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "emu/emu_engine.h"
#include "emu/gdb/gdb_session.h"
#include "emu/gdb/replay_history.h"
#include "sim/engine.h"

namespace corvane::emu::gdb {

class DebuggedEngine : public sim::Engine {
 public:
  explicit DebuggedEngine(std::unique_ptr<emu::EmuEngine> engine);
  // The client's report of the end of the run.
  ~DebuggedEngine() override;

  // 127.0.0.1:port (0: any free port); false with `error` set.
  bool Listen(std::uint16_t port, std::string &error) { return session_.Listen(port, error); }
  std::uint16_t port() const { return session_.port(); }
  // Holds the core where it stands (at reset, before the first run) until a client attaches,
  // and serves it.
  void WaitForClient();

  GdbSession &session() { return session_; }
  emu::EmuEngine &engine() { return *engine_; }
  // When the client kills the run: the core runs no more. What else happens is the
  // caller's (a scenario ends; the front panel stops the firmware).
  void set_on_kill(std::function<void()> on_kill) { on_kill_ = std::move(on_kill); }
  bool killed() const { return killed_; }

  sim::Board &board() override { return engine_->board(); }
  void RunUntil(sim::Ticks t) override;
  std::optional<std::string> FaultReport() const override { return engine_->FaultReport(); }
  std::optional<std::string> StackOverrun() const override { return engine_->StackOverrun(); }
  bool TakeSnapshot(std::vector<std::uint8_t> &state, std::string &error) override {
    return engine_->TakeSnapshot(state, error);
  }
  bool RestoreSnapshot(const std::vector<std::uint8_t> &state, std::string &error) override {
    if (!engine_->RestoreSnapshot(state, error)) return false;
    history_.Reset();
    return true;
  }
  bool SaveSnapshotFile(const std::string &path, std::string &error) override {
    return engine_->SaveSnapshotFile(path, error);
  }
  bool LoadSnapshotFile(const std::string &path, std::string &error) override {
    if (!engine_->LoadSnapshotFile(path, error)) return false;
    history_.Reset();
    return true;
  }
  // What reverse execution goes back in.
  const ReplayHistory &history() const { return history_; }

 private:
  void Kill();

  std::unique_ptr<emu::EmuEngine> engine_;
  ReplayHistory history_;
  GdbSession session_;
  std::function<void()> on_kill_;
  bool killed_ = false;
};

}  // namespace corvane::emu::gdb

#endif
