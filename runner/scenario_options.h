// The command line of the scenario front (corvane-scenario) and of its workers.
//
// Front:  corvane-scenario [--engine emu|host] [--display epson|philips]
//                          [--flash factory|erased|FILE] [--vcd FILE [--vcd-from T] [--vcd-to T]
//                          [--vcd-signals LIST]] [--junit FILE] [--gdb PORT [--gdb-wait]]
//                          [--snapshot FILE] [--save-snapshot FILE] [--timeout D] [--help]
//                          FILE...
// Worker: the same options for exactly one FILE, plus the ones the front uses to carry one
//         scenario across power cycles (each power-up is a new process):
//           --from-line N        run from line N to the next power-cycle or the end; the
//                                physical set-up before it (held buttons, probe, mclk,
//                                trace on/off) is replayed, the rest skipped
//           --flash-out FILE     also save the Flash/EE array to FILE when the run ends
//           --vcd-append-at NS   continue the trace in --vcd FILE, board time 0 at NS
//           --end-time-file FILE write the trace time (ns) at which the run ended
//           --result-file FILE   write how the run went, for the front's report (WorkerResult)
//
// `--gdb PORT` serves GDB on 127.0.0.1:PORT (0: any free port, told on stderr) in each
// worker, one power-up at a time; `--gdb-wait` holds each power-up at the reset vector until
// GDB attaches. The emulated image only.
// `--timeout D` limits the wall time of the whole invocation (every file and power-up): a
// worker stops its run where the time runs out, and the front starts nothing after it. D is
// a duration as the scenario language writes it (600s, 1.5s).
// `--flash FILE` loads the array from FILE when it exists (factory cells otherwise) and
// writes it back when the run ends. T for --vcd-from/--vcd-to is a duration (20ms, 1.5s).
// `--snapshot FILE` starts the first power-up from a snapshot file (emu/snapshot.h) instead of
// the reset vector; `--save-snapshot FILE` writes one when the last power-up ends. Both are
// for one scenario file and the emulated image.
// Options may come before or after the files.
#ifndef CORVANE_SIM_SCENARIO_OPTIONS_H
#define CORVANE_SIM_SCENARIO_OPTIONS_H

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/files/vcd_trace.h"
#include "sim/parts/display_panel.h"

namespace corvane::runner {

enum class FlashSource { kFactory, kErased, kFile };

struct ScenarioOptions {
  // The emulated ARM image, as `corvane run` runs it: the image is what the unit runs.
  std::string engine = "emu";
  sim::DisplayKind display = sim::kShippedDisplay;
  bool display_given = false;
  FlashSource flash = FlashSource::kFactory;
  std::string flash_file;
  std::string vcd;
  std::uint64_t vcd_from_ns = 0;
  std::uint64_t vcd_to_ns = std::numeric_limits<std::uint64_t>::max();
  std::string vcd_signals;  // as given (checked); empty: VcdTrace::kDefaultSignals
  std::string junit;
  bool help = false;
  std::optional<int> gdb_port;
  bool gdb_wait = false;
  std::string snapshot;       // start from this snapshot file instead of a power-up
  std::string save_snapshot;  // write a snapshot here when the run ends
  std::vector<std::string> files;
  // From --timeout, counted from when the options were read.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // Worker only.
  std::optional<int> from_line;
  std::string flash_out;
  std::optional<std::uint64_t> vcd_append_at_ns;
  std::string end_time_file;
  std::string result_file;
};

// False with `error` set for an unknown option, a missing or bad value, or no file (none is
// needed with --help).
bool ParseScenarioOptions(int argc, char **argv, bool worker, ScenarioOptions &options,
                          std::string &error);

// The worker's own options, for a front or a coordinator that starts a worker.
std::vector<std::string> WorkerArguments(const ScenarioOptions &options, const std::string &file);

std::string_view DisplayName(sim::DisplayKind kind);

// The wall time left before `deadline` (zero once it has passed).
std::chrono::steady_clock::duration TimeLeft(std::chrono::steady_clock::time_point deadline);

// The traces the options ask for.
sim::VcdTrace::SignalSet TraceSignals(const ScenarioOptions &options);

}  // namespace corvane::runner

#endif
