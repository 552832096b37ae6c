// One run of the bench: the board of the chosen display build with its saved Flash/EE
// settings, an engine running the firmware on it, and what the user gets of it: the
// interactive front panel on a terminal, or the boot's screen as text and a PNG without one.
#ifndef CORVANE_BENCH_BENCH_RUN_H
#define CORVANE_BENCH_BENCH_RUN_H

#include <functional>
#include <memory>
#include <string>

#include "bench/bench_options.h"
#include "sim/board.h"
#include "sim/engine.h"

namespace corvane::bench {

struct EngineChoice {
  // Builds the engine on the board, or returns null with `error` set.
  std::function<std::unique_ptr<sim::Engine>(sim::Board &, std::string *error)> make;
  std::string label;  // what the user is told runs the firmware
  // Where a GDB server listens ("127.0.0.1:PORT"), once the engine is made; empty without
  // one. Shared by the copies of a choice, as the engines that write it are.
  std::shared_ptr<std::string> gdb = std::make_shared<std::string>();
};

// Returns the process's exit status.
int RunBench(const BenchOptions &options, const EngineChoice &engine);

}  // namespace corvane::bench

#endif
