// Runs scenarios (runner/scenario.h) against any engine, and the processes around that.
//
// Processes. The host-built firmware's globals start fresh only in a new process, and the
// two display builds define the same symbols, so the work is split:
//
//   corvane-scenario (the front, runner/scenario_main.cpp, RunScenarioFront)
//     checks the options and parses every file (exit 2 on the first malformed one, before
//     anything runs), then runs each file in a worker process of the engine and display
//     asked for and combines the exit codes: 0 all held, 1 an expectation failed (or a worker
//     died), 2 bad options or a malformed file.
//   a worker (RunScenarioWorker): one scenario file from a power-up. Workers live next to the
//     front or in the emu build directory (<build>/emu/):
//       corvane-scenario-host-velisca   host engine, Epson build    (runner/scenario_host_main.cpp)
//       corvane-scenario-host-ormidan   host engine, Philips build  (the same source)
//       corvane-scenario-emu            the emulated ARM image, either display (emu/)
//
// Power cycles. A `power-cycle` line ends one process and starts the next: the worker runs up
// to it, saves the Flash/EE array (to a temporary file, or to --flash FILE), ends the trace
// and exits; the next worker starts from the line after it with that array, replays the
// physical set-up of the lines before (held buttons, probe voltage, mclk, trace on/off) and
// continues the trace file. A worker started by hand on a file with power cycles does the
// same itself, by starting copies of itself.
//
// Writing a worker for another engine: a main of a few lines,
//
//   int main(int argc, char **argv) {
//     return corvane::sim::RunScenarioWorker(argc, argv, {"emu", std::nullopt,
//         [](corvane::sim::Board &board, std::string &error) -> std::unique_ptr<Engine> {...}});
//   }
//
// The factory is called once per process, after the board is built with the options'
// display, Flash/EE start (the array from --flash FILE already loaded) and mclk, and before
// anything runs; it may load a program image into board.flash(). It returns nullptr with
// `error` set when it cannot run (no image, wrong display build): the worker exits 2.
//
// The command line of the front and the workers is in runner/scenario_options.h.
#ifndef CORVANE_SIM_SCENARIO_RUNNER_H
#define CORVANE_SIM_SCENARIO_RUNNER_H

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runner/invariants.h"
#include "runner/scenario.h"
#include "runner/scenario_commands.h"
#include "sim/engine.h"
#include "sim/files/vcd_trace.h"
#include "sim/parts/display_panel.h"

namespace corvane::runner {

struct WorkerEngine {
  std::string name;                         // for messages: "host", "emu"
  std::optional<sim::DisplayKind> display;  // the only display it runs, when the build fixes it
  std::function<std::unique_ptr<sim::Engine>(sim::Board &board, std::string &error)> make;
};

int RunScenarioWorker(int argc, char **argv, const WorkerEngine &engine);
int RunScenarioFront(int argc, char **argv);

// What the board looks like from outside before a given line: the physical set-up that a
// power cycle does not change.
struct BenchSetup {
  std::uint8_t held = 0;
  std::optional<double> probe;
  std::optional<double> mclk_hz;
  bool trace_on = true;
  bool invariants = false;
};
BenchSetup SetupBefore(const std::vector<Command> &commands, int line);
// Puts the held buttons and the probe in place (mclk and trace are set where they live).
void ApplySetup(sim::Board &board, const BenchSetup &setup);

// Executes commands on one engine. Failed expectations are reported to `report` as
// "FILE:LINE: expected ..., found ..." and counted; the run goes on after a failure, so that
// one run shows everything that is wrong.
class ScenarioRunner {
 public:
  // `notes`, when given, hears what went well and is worth telling: how long a `wait until`
  // waited.
  ScenarioRunner(sim::Engine &engine, std::string label, std::ostream &report,
                 sim::VcdTrace *trace = nullptr, std::ostream *notes = nullptr);

  // Runs the commands from line `from_line` on, up to the first power-cycle or power-cut;
  // returns its line, or nullopt when the commands ran out.
  std::optional<int> Run(const std::vector<Command> &commands, int from_line = 1);

  int failures() const { return failures_; }
  int expectations() const { return expectations_; }
  // How many times a `wait until` on a row has matched a row against its expectation: once
  // for each text the row showed while it waited.
  std::uint64_t row_checks() const { return row_checks_; }
  // The board's bus faults but those of the runner's own register reads: the first ones
  // (the board keeps the first Board::kFaultLogCapacity), and how many there were in all.
  std::vector<sim::BusFault> FirmwareFaults() const;
  std::uint64_t FirmwareFaultCount() const;

  // Runs the firmware for `duration`, stopping at the trace window's edges on the way, and
  // stopping for good once the firmware has faulted Board::kRunawayFaults times or broken
  // an invariant.
  void Advance(sim::Ticks duration);
  // Checks the invariants from now on (as `invariants on` does), with what each cell page
  // may hold after this power-up (AllowedFromArray of the array it started with, unless
  // the caller knows more); `invariants off` or a second call ends or restarts it.
  void CheckInvariants(AllowedPages allowed);
  const InvariantChecker *invariants() const { return checker_.get(); }
  // The first broken invariant, and the line that was running when it broke.
  const std::optional<Violation> &violation() const { return violation_; }
  int violation_line() const { return violation_line_; }
  // The run stopped early on runaway faults or when its time ran out; the commands after it
  // were not run.
  bool halted() const { return halted_; }

  // Asked between slices of the run (every few milliseconds of virtual time): once it says
  // true, the run stops there, the line it stopped on is reported, and timed_out() is true.
  void set_out_of_time(std::function<bool()> out_of_time) { out_of_time_ = std::move(out_of_time); }
  bool timed_out() const { return timed_out_; }

  // The commands' building blocks (runner/scenario_commands.cpp).
  sim::Engine &engine() { return engine_; }
  sim::Board &board() { return board_; }
  sim::VcdTrace *trace() { return trace_; }
  void Expect(const Command &c, bool held, const std::string &expected, const std::string &found);
  // A line that could not be done: reported as a failed expectation is.
  void Failed(const Command &c, const std::string &why);
  Verdict Check(const Command &c, bool explain = false);
  Verdict CheckRow(const Command &c, const std::string &row);
  Verdict CheckRegister(const Command &c);
  // `expect png`; with `explain`, a failure writes the display and the difference beside.
  Verdict ComparePicture(const Command &c, bool explain);
  void Press(const Command &c);
  void WaitUntil(const Command &c);
  void Snapshot(const Command &c);
  void WaitReady(const Command &c);
  // `invariants on` (a checker from the cells this power-up started with, unless one runs)
  // and `invariants off`.
  void SetInvariants(bool on);

 private:
  void Execute(const Command &c);

  sim::Engine &engine_;
  sim::Board &board_;
  std::string label_;
  std::ostream &report_;
  sim::VcdTrace *trace_;
  std::ostream *notes_;
  int failures_ = 0;
  bool halted_ = false;
  bool timed_out_ = false;
  std::function<bool()> out_of_time_;
  int expectations_ = 0;
  std::uint64_t row_checks_ = 0;
  std::vector<std::uint64_t> own_faults_;  // numbers in board_.faults(), ascending
  // `snapshot save NAME`: the bench's state by name, for `snapshot restore NAME`.
  std::map<std::string, std::vector<std::uint8_t>> snapshots_;
  AllowedPages allowed_at_start_;  // the cell pages as this power-up found them
  std::unique_ptr<InvariantChecker> checker_;
  std::optional<Violation> violation_;
  int violation_line_ = 0;
  int line_ = 0;  // the line being run
};

}  // namespace corvane::runner

#endif
