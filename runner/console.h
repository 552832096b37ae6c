// The scenario language typed at a running bench: each line is run at once on the bench's
// engine and answered, so that what a user tries at the panel can be pasted into a scenario
// file as it stands. The terminal panel's `:` key and the web panel's console use it.
//
// A line runs as it would in a scenario: `wait 1s` runs the firmware for a second of virtual
// time, `press set` holds Set until the firmware has read it, an expectation is checked now
// and answered with what it found. Lines that end the power-up (power-cycle, power-cut) are
// the front panel's power switch's business and are refused here.
#ifndef CORVANE_RUNNER_CONSOLE_H
#define CORVANE_RUNNER_CONSOLE_H

#include <string>

#include "sim/engine.h"

namespace corvane::runner {

class Console {
 public:
  explicit Console(sim::Engine &engine) : engine_(engine) {}

  struct Answer {
    bool ok;           // parsed, and every expectation in it held
    std::string text;  // one or more lines, without a final newline
  };
  Answer Run(const std::string &line);

 private:
  sim::Engine &engine_;
};

}  // namespace corvane::runner

#endif
