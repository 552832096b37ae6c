// The command line of `./corvane run`.
#ifndef CORVANE_BENCH_BENCH_OPTIONS_H
#define CORVANE_BENCH_BENCH_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "sim/parts/display_panel.h"
#include "sim/user_input.h"

namespace corvane::bench {

enum class EngineKind { kEmulator, kHost };

struct BenchOptions {
  EngineKind engine = EngineKind::kEmulator;
  sim::DisplayKind display = sim::kShippedDisplay;
  bool fresh = false;        // factory Flash/EE cells instead of the saved ones
  std::string image;         // the ARM image for the emulator; empty: the build's own
  std::string png;           // where the text mode puts the display picture
  std::string vcd;           // a trace of the run's signals
  std::string vcd_signals;   // which ones, as given (checked); empty: the default set
  std::string render_panel;  // draw the front panel into this PNG and exit
  std::string record;        // write the session as a scenario to this file
  std::string snapshot;      // start from this snapshot of the bench instead of the reset
  int panel_columns = 0;     // the terminal size --render-panel draws for; 0: a roomy one
  int panel_rows = 0;
  double speed = 1;             // virtual seconds per wall second at start
  std::optional<int> gdb_port;  // a GDB server on 127.0.0.1 (0: any free port)
  bool gdb_wait = false;        // hold the core at reset until GDB attaches
  bool help = false;
  // Set by the front when the emulator is not built and the host build stands in for it.
  bool emulator_missing = false;
};

extern const char kBenchUsage[];

// The options, or nullopt with `error` set.
std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string> &arguments,
                                              std::string *error);

// The options of main's arguments; nullopt when the process is to end at once with
// `exit_status`: after --help (0, usage printed) or a bad option (2, the reason printed).
std::optional<BenchOptions> OptionsOfCommandLine(int argc, char **argv, int *exit_status);

// The arguments that give the same options again, for handing over to another executable.
std::vector<std::string> OptionArguments(const BenchOptions &options);

}  // namespace corvane::bench

#endif
