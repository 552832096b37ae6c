// What runs the firmware against the board: the host-built firmware (HostEngine) or the
// emulated ARM image (emu/). Scenarios, tests and the front panel drive either alike.
#ifndef CORVANE_SIM_ENGINE_H
#define CORVANE_SIM_ENGINE_H

#include "sim/board.h"
#include "sim/clock.h"

namespace corvane::sim {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Board &board() = 0;
  // Runs the firmware from where it stands until virtual time `t`; returns at once when
  // the board's clock is already there. The first run starts the firmware from reset.
  virtual void RunUntil(Ticks t) = 0;
  void RunFor(Ticks duration) { RunUntil(board().clock().now() + duration); }
};

}  // namespace corvane::sim

#endif
