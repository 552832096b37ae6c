// What runs the firmware behind a front panel (the terminal's or the browser's): how to
// build the engine on a board, what the user is told about it, and where its GDB server
// listens.
#ifndef CORVANE_PANEL_ENGINE_CHOICE_H
#define CORVANE_PANEL_ENGINE_CHOICE_H

#include <functional>
#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/engine.h"

namespace corvane::panel {

struct EngineChoice {
  // Builds the engine on the board, or returns null with `error` set.
  std::function<std::unique_ptr<sim::Engine>(sim::Board &, std::string *error)> make;
  std::string label;  // what the user is told runs the firmware
  // Where a GDB server listens ("127.0.0.1:PORT"), once the engine is made; empty without
  // one. Shared by the copies of a choice, as the engines that write it are.
  std::shared_ptr<std::string> gdb = std::make_shared<std::string>();
};

}  // namespace corvane::panel

#endif
