// A session at the front panel as a scenario: the buttons as they were held, the probe and
// the master clock as they were set, each at its virtual time, and the screen at the end as
// expectations. Replayed by the scenario runner on the same engine and display build from
// the same Flash/EE cells, it runs the firmware through the same states and ends on the same
// screen: the waits are written to the nanosecond, finer than a core clock cycle.
#ifndef CORVANE_BENCH_SESSION_RECORDER_H
#define CORVANE_BENCH_SESSION_RECORDER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace corvane::bench {

class SessionRecorder {
 public:
  void Buttons(sim::Ticks at, std::uint8_t mask);
  void Probe(sim::Ticks at, std::optional<double> volts);
  void Mclk(sim::Ticks at, double hz);
  // A console line, run from `at` to `end` (its own waits): replayed as it stands, with the
  // time it took in it, not in a wait before the next event.
  void Console(sim::Ticks at, const std::string &line, sim::Ticks end);

  // The scenario up to `end`: `header` lines as comments first, then the events with the
  // waits between them, then what rows 1 to 8 and the large digits show at the end.
  std::string Scenario(const std::vector<std::string> &header, sim::Ticks end,
                       const std::array<std::string, 8> &rows, const std::string &digits) const;

 private:
  struct Event {
    sim::Ticks at;
    std::string line;
    sim::Ticks end;  // where the line leaves the clock (after `at` for a console line)
  };
  void Add(sim::Ticks at, std::string line);

  std::vector<Event> events_;
  std::uint8_t buttons_ = 0;  // as last recorded
};

// A duration of virtual time as the scenario language writes it, to the nanosecond.
std::string ScenarioDuration(sim::Ticks ticks);
// Text in double quotes as the scenario language reads it back.
std::string ScenarioQuoted(const std::string &text);

}  // namespace corvane::bench

#endif
