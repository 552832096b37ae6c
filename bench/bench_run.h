// One run of the bench: the board of the chosen display build with its saved Flash/EE
// settings, an engine running the firmware on it, and what the user gets of it: the
// interactive front panel on a terminal, or the boot's screen as text and a PNG without one.
#ifndef CORVANE_BENCH_BENCH_RUN_H
#define CORVANE_BENCH_BENCH_RUN_H

#include "bench/bench_options.h"
#include "panel/engine_choice.h"

namespace corvane::bench {

// Returns the process's exit status.
int RunBench(const BenchOptions &options, const panel::EngineChoice &engine);

}  // namespace corvane::bench

#endif
