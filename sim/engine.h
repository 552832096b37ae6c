// What runs the firmware against the board: the host-built firmware (HostEngine) or the
// emulated ARM image (emu/). Scenarios, tests and the front panel drive either alike.
#ifndef CORVANE_SIM_ENGINE_H
#define CORVANE_SIM_ENGINE_H

#include <optional>
#include <string>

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
  // The first trap the firmware took (an undefined instruction, an abort, a software
  // interrupt) as its one-line report; nothing when there was none or the engine cannot tell.
  virtual std::optional<std::string> FaultReport() const { return std::nullopt; }
  // A stack that has gone beyond its area (the lowest stack pointer of a mode below the
  // area's bottom), as a one-line report; nothing when none has or the engine cannot tell.
  virtual std::optional<std::string> StackOverrun() const { return std::nullopt; }
};

}  // namespace corvane::sim

#endif
