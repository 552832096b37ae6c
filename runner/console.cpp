/*
 * Runs one typed line as a small scenario against the console's engine and boils the runner's
 * output down to a short answer with a success flag. The line is parsed and screened first, so a
 * refused line runs none of its commands. Report and notes are then collected separately, stripped
 * of their location prefixes and joined.
 */
#include "runner/console.h"

#include <cstdio>
#include <sstream>

#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/board.h"

namespace corvane::runner {

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string At(const sim::Board &board) {
  char text[48];
  std::snprintf(text, sizeof text, "at %.3f s", board.clock().seconds());
  return text;
}

}  // namespace

Console::Answer Console::Run(const std::string &line) {
  const Scenario scenario = ParseScenario(line);
  if (!scenario.errors.empty()) {
    return {false, "not run: " + scenario.errors.front().reason};
  }
  if (scenario.commands.empty()) return {true, ""};
  // Checks the whole list before running, so a forbidden last command also stops the ones ahead of
  // it.
  for (const Command &c : scenario.commands) {
    if (EndsPowerUp(c)) {
      return {false, "not run: " + c.source + " ends the power-up, which the console does not"};
    }
  }
  std::ostringstream report, notes;
  ScenarioRunner runner(engine_, "console", report, nullptr, &notes);
  runner.Run(scenario.commands, 0);
  // The runner's report names the line ("console:1: LINE"), which the user has just typed.
  std::string text = Trimmed(report.str());
  const std::string named = "console:1: " + scenario.commands.front().source + "\n";
  if (text.rfind(named, 0) == 0) text.erase(0, named.size());
  std::string noted = Trimmed(notes.str());
  const std::string prefix = "console:1: ";
  for (std::string *part : {&text, &noted}) {
    // Searching resumes at the erase position, since the following text has moved there.
    for (std::size_t at = part->find(prefix); at != std::string::npos;
         at = part->find(prefix, at)) {
      part->erase(at, prefix.size());
    }
  }
  const bool ok = runner.failures() == 0 && !runner.halted();
  // Must precede the time suffix, so that a silent success reads like "held (at 7.500 s)".
  if (text.empty() && noted.empty()) text = runner.expectations() > 0 ? "held" : "done";
  // A note ("held after 0.2 s (at 7.5 s)") says when; the rest gets the time.
  if (!text.empty()) text += " (" + At(engine_.board()) + ")";
  if (!noted.empty()) text += (text.empty() ? "" : "\n") + noted;
  return {ok, text};
}

}  // namespace corvane::runner
