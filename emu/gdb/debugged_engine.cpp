#include "emu/gdb/debugged_engine.h"

namespace corvane::gdb {

DebuggedEngine::DebuggedEngine(std::unique_ptr<emu::EmuEngine> engine)
    : engine_(std::move(engine)),
      session_(engine_->core(), engine_->board(),
               [this](std::uint32_t address, std::uint8_t value) {
                 engine_->WriteBytes(address, {value});
               }) {
  session_.monitor().set_snapshot_files(
      [this](bool save, const std::string &path, std::string &error) {
        return save ? SaveSnapshotFile(path, error) : LoadSnapshotFile(path, error);
      });
}

DebuggedEngine::~DebuggedEngine() {
  if (!killed_) session_.Exited(0);
}

void DebuggedEngine::WaitForClient() {
  if (session_.WaitForClient() == GdbSession::Next::kKill) Kill();
}

void DebuggedEngine::Kill() {
  killed_ = true;
  if (on_kill_) on_kill_();
}

void DebuggedEngine::RunUntil(sim::Ticks t) {
  sim::Board &board = engine_->board();
  while (!killed_ && board.clock().now() < t) {
    const sim::Ticks before = board.clock().now();
    engine_->RunUntil(session_.RunLimit(t));
    if (const std::optional<emu::core::Stop> stop = engine_->debug_stop()) {
      if (session_.Stopped(*stop) == GdbSession::Next::kKill) {
        Kill();
        break;
      }
    }
    if (session_.Poll() == GdbSession::Next::kKill) {
      Kill();
      break;
    }
    // An engine that no longer runs (the board lost power) lets time pass by itself.
    if (board.clock().now() == before && !engine_->debug_stop() && !board.powered()) break;
  }
}

}  // namespace corvane::gdb
