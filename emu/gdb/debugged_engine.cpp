/*
 * Alternates between running the emulated engine and serving the GDB session. Each pass of
 * RunUntil bounds a stretch by the session's limit and the next recorded input, runs the engine
 * between the history's hooks, then hands a debug stop to the session and polls its client. A kill
 * reported by the session sets killed_, which ends the loop and makes later RunUntil calls return
 * at once.
 */
#include "emu/gdb/debugged_engine.h"

#include <algorithm>
#include <cstdio>

namespace corvane::emu::gdb {

// Member order matters here: history_ and session_ are built from *engine_, so engine_ has to be
// declared before them.
DebuggedEngine::DebuggedEngine(std::unique_ptr<emu::EmuEngine> engine)
    : engine_(std::move(engine)),
      history_(*engine_),
      session_(engine_->core(), engine_->board(),
               [this](std::uint32_t address, std::uint8_t value) {
                 engine_->WriteBytes(address, {value});
               }) {
  session_.set_history(&history_);
  session_.monitor().set_history_report([this] {
    char text[256];
    std::snprintf(text, sizeof text,
                  "history: %.6f s to %.6f s of virtual time, %zu snapshots, %.1f MB (bound %zu "
                  "MB)\ncore: %.9f s, instruction %llu\n",
                  sim::SecondsFromTicks(history_.start()), sim::SecondsFromTicks(history_.end()),
                  history_.keyframes(), static_cast<double>(history_.bytes()) / (1 << 20),
                  ReplayHistory::kMemoryBound >> 20, engine_->board().clock().seconds(),
                  static_cast<unsigned long long>(engine_->core().instructions()));
    return std::string(text);
  });
  session_.monitor().set_snapshot_files(
      [this](bool save, const std::string &path, std::string &error) {
        // Goes through this class's own methods and not the engine's, because a successful load
        // must also reset history_.
        return save ? SaveSnapshotFile(path, error) : LoadSnapshotFile(path, error);
      });
}

DebuggedEngine::~DebuggedEngine() {
  // After a kill no exit is reported: the client itself ended the run.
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
    // After going back, the run replays the history: it stops at each recorded input to
    // take it as it was, up to the history's end, and runs live from there.
    history_.BeforeRun(session_.writes());
    sim::Ticks limit = session_.RunLimit(t);
    if (const std::optional<sim::Ticks> input = history_.NextInput()) {
      // The stretch ends at the earlier of the two limits, so a recorded input is not run past.
      limit = std::min(limit, *input);
    }
    engine_->RunUntil(limit);
    history_.AfterRun();
    history_.AtInput();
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

}  // namespace corvane::emu::gdb
