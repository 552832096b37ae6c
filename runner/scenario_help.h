// What `corvane scenario --help` prints: the command line and the whole scenario language,
// every command (from the commands' registry, runner/scenario_commands.h) and option with an
// example.
#ifndef CORVANE_RUNNER_SCENARIO_HELP_H
#define CORVANE_RUNNER_SCENARIO_HELP_H

#include <string>

namespace corvane::runner {

std::string ScenarioHelp();

}  // namespace corvane::runner

#endif
