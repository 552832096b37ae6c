// What `corvane scenario --help` prints: the command line and the whole scenario language,
// every command and option with an example.
#ifndef CORVANE_RUNNER_SCENARIO_HELP_H
#define CORVANE_RUNNER_SCENARIO_HELP_H

namespace corvane::sim {

extern const char kScenarioHelp[];

}  // namespace corvane::sim

#endif
