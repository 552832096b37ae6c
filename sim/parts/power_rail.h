// The board's supply: on from the start, off for good from the moment a power loss is
// injected. Models that hold state across the cut (the Flash/EE array) or that drive the
// output look at it; the board refuses every bus access once it is off. A cut still to come
// is an event of the board (sim/board_part.h): a busy-wait does not run past it.
#ifndef CORVANE_SIM_PARTS_POWER_RAIL_H
#define CORVANE_SIM_PARTS_POWER_RAIL_H

#include "sim/clock.h"
#include "sim/part_state.h"

namespace corvane::sim {

class PowerRail final : public PartState {
 public:
  bool on_at(Ticks t) const { return t < lost_at_; }
  Ticks lost_at() const { return lost_at_; }
  // The earliest cut wins: power that is gone does not come back.
  void LoseAt(Ticks t) {
    if (t < lost_at_) lost_at_ = t;
  }

  Ticks NextEventTime(Ticks now) const { return lost_at_ > now ? lost_at_ : kNever; }

  void SaveState(StateWriter &out) const override { out.U64(lost_at_); }
  void RestoreState(StateReader &in) override { lost_at_ = in.U64(); }

 private:
  Ticks lost_at_ = kNever;
};

}  // namespace corvane::sim

#endif
