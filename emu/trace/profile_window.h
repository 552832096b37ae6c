// An engine that runs the emulated image as it is asked and profiles a window of virtual
// time on the way: it stops the run at the window's edges to start and stop the profiler,
// so that the window holds exactly the instructions from its start to its end.
#ifndef CORVANE_EMU_TRACE_PROFILE_WINDOW_H
#define CORVANE_EMU_TRACE_PROFILE_WINDOW_H

#include "emu/emu_engine.h"
#include "emu/trace/cycle_profiler.h"

namespace corvane::emu::trace {

class ProfileWindow : public sim::Engine {
 public:
  ProfileWindow(EmuEngine &engine, CycleProfiler &profiler, sim::Ticks from, sim::Ticks to)
      : engine_(engine), profiler_(profiler), from_(from), to_(to) {
    engine_.set_trace(&profiler_);
  }
  ~ProfileWindow() override { engine_.set_trace(nullptr); }
  ProfileWindow(const ProfileWindow &) = delete;
  ProfileWindow &operator=(const ProfileWindow &) = delete;

  sim::Board &board() override { return engine_.board(); }
  std::optional<std::string> FaultReport() const override { return engine_.FaultReport(); }
  std::optional<std::string> StackOverrun() const override { return engine_.StackOverrun(); }
  void RunUntil(sim::Ticks t) override {
    if (!started_ && from_ < t) {
      engine_.RunUntil(from_);
      started_ = true;
      profiler_.Start(engine_.stats().cycles, engine_.stats().instructions);
      started_at_ = engine_.board().clock().now();
    }
    if (started_ && !stopped_ && to_ < t) {
      engine_.RunUntil(to_);
      Stop();
    }
    engine_.RunUntil(t);
  }
  // Ends the window now (at the run's end, when it comes before the window's).
  void Stop() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    profiler_.Stop(engine_.stats().cycles, engine_.stats().instructions);
    stopped_at_ = engine_.board().clock().now();
  }
  bool started() const { return started_; }
  sim::Ticks started_at() const { return started_at_; }
  sim::Ticks stopped_at() const { return stopped_at_; }

 private:
  EmuEngine &engine_;
  CycleProfiler &profiler_;
  sim::Ticks from_, to_;
  bool started_ = false, stopped_ = false;
  sim::Ticks started_at_ = 0, stopped_at_ = 0;
};

}  // namespace corvane::emu::trace

#endif
