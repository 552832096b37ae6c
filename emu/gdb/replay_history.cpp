/*
 * Takes the emulated bench back to an earlier moment by restoring a snapshot and running forward
 * from it. BeforeRun and AfterRun bracket a stretch of running: the first keeps a keyframe when
 * one is due, the second moves frontier_, the end of the known history. A clock behind frontier_
 * means a replay, in which NextInput and AtInput bring back the recorded inputs. keyframes_ stays
 * sorted by time with one entry per moment, which the searches and Keep rely on.
 */
#include "emu/gdb/replay_history.h"

#include <algorithm>

#include "emu/snapshot.h"
#include "sim/part_state.h"

namespace corvane::emu::gdb {

namespace {
// How far before a moment its last stretch is walked one instruction at a time: more cycles
// than any one instruction (with an FIQ's entry) takes, in the ticks of the core clock there.
constexpr sim::Ticks kStepBackCycles = 256;
}  // namespace

ReplayHistory::ReplayHistory(emu::EmuEngine &engine, sim::Ticks interval, std::size_t memory_bound)
    : engine_(engine),
      interval_(interval),
      memory_bound_(memory_bound),
      frontier_(engine.board().clock().now()),
      last_inputs_(Inputs()) {}

ReplayHistory::Fingerprint ReplayHistory::Inputs() const {
  sim::Board &board = engine_.board();
  const std::optional<double> probe = board.analog().probe();
  return {board.buttons().held(), probe.has_value(), probe.value_or(0), board.dds().mclk_hz()};
}

bool ReplayHistory::replaying() const { return engine_.board().clock().now() < frontier_; }

sim::Ticks ReplayHistory::start() const {
  return keyframes_.empty() ? engine_.board().clock().now() : keyframes_.front().time;
}

void ReplayHistory::Keep(bool input) {
  const sim::Ticks now = engine_.board().clock().now();
  if (!keyframes_.empty() && keyframes_.back().time == now) {
    bytes_ -= keyframes_.back().state.size();
    // A periodic keyframe and an input at the same moment become one, and the input mark must
    // survive or a replay would pass over the input.
    input = input || keyframes_.back().input;
    keyframes_.pop_back();
  }
  keyframes_.push_back({now, input, emu::TakeSnapshot(engine_).state});
  bytes_ += keyframes_.back().state.size();
  // The newest keyframe stays even when it alone exceeds the bound. With a bound of 100 and three
  // states of 40, the oldest goes and 80 remain.
  while (bytes_ > memory_bound_ && keyframes_.size() > 1) {
    bytes_ -= keyframes_.front().state.size();
    keyframes_.pop_front();
  }
}

void ReplayHistory::DropAfter(sim::Ticks t) {
  while (!keyframes_.empty() && keyframes_.back().time > t) {
    bytes_ -= keyframes_.back().state.size();
    keyframes_.pop_back();
  }
}

void ReplayHistory::BeforeRun(std::uint64_t writes) {
  const sim::Ticks now = engine_.board().clock().now();
  const Fingerprint inputs = Inputs();
  const bool input = inputs != last_inputs_ || writes != last_writes_;
  last_inputs_ = inputs;
  last_writes_ = writes;
  if (input) {
    // Made in the past, an input starts another history from here.
    DropAfter(now);
    frontier_ = now;
    Keep(true);
    return;
  }
  if (now < frontier_) return;  // the history has this stretch already
  if (keyframes_.empty() || now - keyframes_.back().time >= interval_) Keep(false);
}

// The maximum keeps a replay, whose clock is behind frontier_, from cutting the history short.
void ReplayHistory::AfterRun() { frontier_ = std::max(frontier_, engine_.board().clock().now()); }

std::optional<sim::Ticks> ReplayHistory::NextInput() const {
  const sim::Ticks now = engine_.board().clock().now();
  if (now >= frontier_) return std::nullopt;
  for (const Keyframe &k : keyframes_) {
    if (k.time > now && k.input) return k.time;
  }
  return std::nullopt;
}

void ReplayHistory::AtInput() {
  const sim::Ticks now = engine_.board().clock().now();
  if (now > frontier_) return;
  for (const Keyframe &k : keyframes_) {
    // Running up to this moment gives the state before the input; the keyframe holds the state
    // after it.
    if (k.time == now && k.input) Restore(k);
    if (k.time >= now) break;
  }
}

void ReplayHistory::Restore(const Keyframe &k) {
  sim::StateReader in(k.state);
  engine_.RestoreState(in);  // a state this engine took: it fits
  // Otherwise the next BeforeRun could take the restored buttons or probe for a new input and drop
  // the later history.
  last_inputs_ = Inputs();
}

const ReplayHistory::Keyframe *ReplayHistory::Before(sim::Ticks t, bool inclusive) const {
  const Keyframe *found = nullptr;
  for (const Keyframe &k : keyframes_) {
    if (k.time > t || (!inclusive && k.time == t)) break;
    found = &k;
  }
  return found;
}

void ReplayHistory::RunTo(sim::Ticks t, const std::function<void(const emu::core::Stop &)> &hit) {
  sim::Clock &clock = engine_.board().clock();
  while (clock.now() < t) {
    const sim::Ticks before = clock.now();
    // A debug stop returns early and the loop goes on from there; the last instruction may end
    // past `t`.
    engine_.RunUntil(t);
    const std::optional<emu::core::Stop> stop = engine_.debug_stop();
    if (stop && hit) hit(*stop);
    if (!stop && clock.now() == before) break;  // nothing runs any more
  }
}

bool ReplayHistory::GoTo(sim::Ticks at) {
  const Keyframe *k = Before(at, true);
  if (k == nullptr) return false;
  // Inputs have keyframes of their own, so none lies between the latest keyframe and `at`, and a
  // plain run is enough.
  Restore(*k);
  RunTo(at);
  AtInput();
  return engine_.board().clock().now() == at;
}

bool ReplayHistory::StepBack(sim::Ticks at) {
  const Keyframe *k = Before(at, false);
  if (k == nullptr) return false;
  sim::Clock &clock = engine_.board().clock();
  sim::Ticks margin = kStepBackCycles << clock.clock_divider();
  sim::Ticks previous = k->time;
  for (;;) {
    Restore(*k);
    previous = k->time;
    if (at - k->time > margin) {
      RunTo(at - margin);
      // A longer instruction than the margin allows (across a change of the clock divider):
      // from further back.
      if (clock.now() >= at) {
        margin *= 4;
        continue;
      }
      previous = clock.now();
    }
    break;
  }
  for (;;) {
    // Asking for one tick more runs one instruction. With boundaries at 100, 103 and 105 and `at`
    // 105, the walk goes from 100 to 103, then reaches 105 and leaves `previous` at 103.
    RunTo(previous + 1);
    if (clock.now() >= at) break;
    previous = clock.now();
  }
  // The walk ended at or past `at`, so the boundary it found is reached afresh from the keyframe.
  Restore(*k);
  RunTo(previous);
  AtInput();
  return true;
}

bool ReplayHistory::ReplayStretch(sim::Ticks end, std::vector<Hit> &hits,
                                  sim::Ticks &stretch_start) {
  const Keyframe *k = Before(end, false);
  if (k == nullptr) return false;
  Restore(*k);
  stretch_start = k->time;
  sim::Clock &clock = engine_.board().clock();
  // A run stops at a breakpoint from its second instruction on: the first is looked at here.
  if (engine_.core().HasBreakpoint(engine_.core().pc())) {
    hits.push_back({k->time, {emu::core::StopReason::kBreakpoint, engine_.core().pc()}});
  }
  RunTo(end, [&](const emu::core::Stop &stop) {
    const sim::Ticks now = clock.now();
    // A breakpoint at `end` is where the core stands already, or was counted by the stretch that
    // starts there; a watchpoint reported at `end` belongs to the instruction before it, which
    // does lie within this stretch.
    if ((stop.reason == emu::core::StopReason::kBreakpoint && now < end) ||
        (stop.reason == emu::core::StopReason::kWatchpoint && now <= end)) {
      hits.push_back({now, stop});
    }
  });
  return true;
}

std::optional<ReplayHistory::Hit> ReplayHistory::ReverseContinue() {
  sim::Ticks end = engine_.board().clock().now();
  for (;;) {
    std::vector<Hit> hits;
    sim::Ticks stretch_start = 0;
    if (!ReplayStretch(end, hits, stretch_start)) {
      GoTo(start());
      return std::nullopt;
    }
    if (!hits.empty()) {
      const Hit hit = hits.back();
      // Backwards, a watchpoint stops before the access that hit it, the value as it was.
      if (hit.stop.reason == emu::core::StopReason::kWatchpoint) {
        StepBack(hit.at);
      } else {
        GoTo(hit.at);
      }
      return hit;
    }
    // With keyframes at 0, 100 and 200 and the clock at 250, the stretches are 200 to 250, 100 to
    // 200, then 0 to 100.
    end = stretch_start;
  }
}

// With no keyframes left, the next BeforeRun keeps one whatever the interval.
void ReplayHistory::Reset() {
  keyframes_.clear();
  bytes_ = 0;
  frontier_ = engine_.board().clock().now();
  last_inputs_ = Inputs();
}

}  // namespace corvane::emu::gdb
