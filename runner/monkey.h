// The monkey: random sessions at the bench against the invariants (runner/invariants.h).
//
// A session is a scenario (runner/scenario.h) drawn from a seed: presses, taps, holds and
// chords of the eight buttons with random timing, probe voltages inside and outside the
// input range, master-clock changes within the trim range, power cycles and power cuts at
// random moments (inside Flash/EE commands too), and now and then a whole procedure (a
// calibration, a sweep) so that the deep screens are reached. It starts with `invariants
// on`, so the file that a failure is shrunk to fails the same way under ./corvane scenario.
//
// A campaign is sessions 0, 1, 2, ... of one seed; session i has a seed of its own drawn
// from the campaign's seed and i, so that any shard K/N of a campaign (the sessions i with
// i mod N = K - 1) runs exactly the sessions the whole campaign would have run there.
//
// Power-ups run in one process here (a new board and engine each, the Flash/EE array and
// what the cells may hold carried over), as the scenario runner's workers do across
// processes.
#ifndef CORVANE_RUNNER_MONKEY_H
#define CORVANE_RUNNER_MONKEY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/invariants.h"
#include "sim/board.h"
#include "sim/engine.h"
#include "sim/parts/display_panel.h"

namespace corvane::runner {

// Makes the engine of one power-up (numbered from 0) once its board is built; nullptr with
// `error` set when it cannot run.
using EngineFactory = std::function<std::unique_ptr<sim::Engine>(sim::Board &board, int power_up,
                                                                 std::string &error)>;

// The line that lets the boot end, with which most sessions begin.
constexpr const char *kBootLine = "wait 7s";

struct SessionSetup {
  sim::DisplayKind display = sim::kShippedDisplay;
  EngineFactory make;
  // Optional: brings the engine of a factory-fresh unit's first power-up to where
  // `kBootLine` from power-up leaves it (a snapshot of a booted bench, restored); false
  // when it cannot. A session that begins with that line then starts there, which is
  // what running the boot gives, cycle for cycle.
  std::function<bool(sim::Engine &engine)> booted;
};

struct SessionResult {
  std::optional<Violation> violation;
  int line = 0;  // the scenario line that ran when it broke
  double virtual_seconds = 0;
  int power_ups = 0;
  sim::Ticks longest_poll_gap = 0;
  std::uint64_t digest = 0;  // of what the session did: same seed, same digest
  std::string error;         // the engine could not run: nothing was checked
};

struct GeneratorOptions {
  double session_seconds = 120;  // virtual time a session runs, roughly
};

std::uint64_t SessionSeed(std::uint64_t campaign_seed, std::uint64_t session);
// The scenario lines of one session (the first is `invariants on`).
std::vector<std::string> GenerateSession(std::uint64_t session_seed,
                                         const GeneratorOptions &options = {});

SessionResult RunSession(const std::vector<std::string> &lines, const SessionSetup &setup);

// The shortest scenario found that still breaks the same invariant: everything after the
// breaking line dropped, then lines removed and waits shortened while it still breaks.
// `runs` counts the sessions tried; at most `budget` are.
struct Shrunk {
  std::vector<std::string> lines;
  SessionResult result;
  int runs = 0;
};
Shrunk ShrinkSession(const std::vector<std::string> &lines, const SessionResult &failure,
                     const SessionSetup &setup, int budget = 400);

// A failure as a scenario file: a comment that says what broke, then the lines.
std::string FailureScenario(const std::vector<std::string> &lines, const SessionResult &result,
                            const std::string &origin);
std::string FailureSummary(const SessionResult &result, const std::string &origin);

}  // namespace corvane::runner

#endif
