// The history that reverse execution runs on (`reverse-stepi`, `reverse-continue` and the
// source-level steps GDB builds on them).
//
// While the core runs, a snapshot of the whole bench is kept every kInterval of virtual time
// (a keyframe), and one at each input from outside (a button pressed or let go, the probe,
// the master clock, a debugger's write to memory or a register): between two keyframes the
// run is the firmware's alone, and running it again gives it again, cycle for cycle. So:
// - back to a moment: the keyframe before it restored, and the core run forward to it;
// - the instruction boundary just before a moment: found by running up to it from that
//   keyframe one instruction at a time over its last stretch;
// - forward again after going back: the history replayed, each input's keyframe restored at
//   its moment, up to the end of the history; from there on the run is live again.
// An input made while in the past (a write, a press) starts a new history from that moment:
// the one after it is dropped. The oldest keyframes go when the history passes its memory
// bound, so it covers the latest bound / (keyframe size) keyframes.
//
// Moments are virtual times of instruction boundaries: each instruction takes at least one
// cycle, so a boundary's time names it, and a run to that time stops exactly there.
#ifndef CORVANE_EMU_GDB_REPLAY_HISTORY_H
#define CORVANE_EMU_GDB_REPLAY_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "emu/core/arm7tdmi.h"
#include "emu/emu_engine.h"
#include "sim/clock.h"

namespace corvane::emu::gdb {

class ReplayHistory {
 public:
  static constexpr sim::Ticks kInterval = sim::TicksFromMillis(100);
  // About 1 700 keyframes of about 110 KB: nearly three minutes of virtual time.
  static constexpr std::size_t kMemoryBound = std::size_t{192} << 20;

  explicit ReplayHistory(emu::EmuEngine &engine, sim::Ticks interval = kInterval,
                         std::size_t memory_bound = kMemoryBound);

  // Before each stretch of running: `writes` counts the debugger's writes so far. Notes an
  // input since the last stretch (then keeps a keyframe of it, and while in the past drops
  // the history after now), and keeps a keyframe when the interval is up.
  void BeforeRun(std::uint64_t writes);
  // After it: how far the history reaches.
  void AfterRun();
  // While in the past: the moment of the next recorded input, where a stretch must stop so
  // that AtInput can apply it. Nothing when live or no input comes.
  std::optional<sim::Ticks> NextInput() const;
  // At that moment: the input's keyframe restored (the state the input left).
  void AtInput();

  bool replaying() const;
  sim::Ticks start() const;  // the oldest moment kept
  sim::Ticks end() const { return frontier_; }
  std::size_t keyframes() const { return keyframes_.size(); }
  std::size_t bytes() const { return bytes_; }

  // Navigation, with the core stopped at a boundary. The runs they make stop wherever the
  // core's breakpoints, watchpoints and exception stops say and go on from there.
  //
  // The core to the boundary just before `at` (false at the start of the history: nothing
  // moved).
  bool StepBack(sim::Ticks at);
  // The core to `at`, a boundary within the history.
  bool GoTo(sim::Ticks at);
  // A stop the core made in a replay, and where.
  struct Hit {
    sim::Ticks at;
    emu::core::Stop stop;
  };
  // Replays the stretch of history that ends at `end` (from the last keyframe before it) and
  // gives the stops the core made in it, in order, and the stretch's start; false when `end`
  // is at the start of the history. Breakpoints count from the stretch's start (included) to
  // its end (not included), watchpoints after an instruction that ends within it.
  bool ReplayStretch(sim::Ticks end, std::vector<Hit> &hits, sim::Ticks &stretch_start);

  // Back from now to the last breakpoint or watchpoint hit, stretch by stretch: the core at
  // the breakpoint, or just before the access of the watchpoint, with that hit; or, when
  // there is none, the core at the start of the history and nothing.
  std::optional<Hit> ReverseContinue();

  // Forgets everything: the history starts again from now (a snapshot file restored).
  void Reset();

 private:
  struct Fingerprint {
    std::uint8_t held;
    bool probed;
    double probe;
    double mclk;
    bool operator!=(const Fingerprint &o) const {
      return held != o.held || probed != o.probed || probe != o.probe || mclk != o.mclk;
    }
  };
  struct Keyframe {
    sim::Ticks time;
    bool input;
    std::vector<std::uint8_t> state;
  };

  Fingerprint Inputs() const;
  void Keep(bool input);
  void DropAfter(sim::Ticks t);
  void Restore(const Keyframe &k);
  // The last keyframe at or before (`inclusive`) or before `t`; nullptr when there is none.
  const Keyframe *Before(sim::Ticks t, bool inclusive) const;
  // Runs to `t` (stops of the core's hooks are gone past), calling `hit` at each.
  void RunTo(sim::Ticks t, const std::function<void(const emu::core::Stop &)> &hit = {});

  emu::EmuEngine &engine_;
  sim::Ticks interval_;
  std::size_t memory_bound_;
  std::deque<Keyframe> keyframes_;
  std::size_t bytes_ = 0;
  sim::Ticks frontier_ = 0;
  Fingerprint last_inputs_{};
  std::uint64_t last_writes_ = 0;
};

}  // namespace corvane::emu::gdb

#endif
