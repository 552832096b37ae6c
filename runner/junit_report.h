// The scenario runner's results as a JUnit XML report (the Ant schema CI systems read): one
// test suite for the run, one test case per scenario file.
#ifndef CORVANE_RUNNER_JUNIT_REPORT_H
#define CORVANE_RUNNER_JUNIT_REPORT_H

#include <string>
#include <vector>

#include "runner/worker_result.h"

namespace corvane::runner {

struct ScenarioCase {
  enum class Outcome { kPassed, kFailed, kError };
  std::string name;  // the file as given
  Outcome outcome = Outcome::kPassed;
  double wall_seconds = 0;
  WorkerResult result;
  std::string error;  // kError: why the run did not finish (malformed, worker died)
};

struct ScenarioSuite {
  std::string classname;  // "scenario.emu.epson": engine and display build
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<ScenarioCase> cases;
};

// The report's text; `timestamp` as the schema writes it (2026-12-22T06:30:00), `hostname`
// the machine's name.
std::string JUnitXml(const ScenarioSuite &suite, const std::string &timestamp,
                     const std::string &hostname);

// Writes it to `path`, with the present time and this machine's name; false with `error` set.
bool WriteJUnitReport(const std::string &path, const ScenarioSuite &suite, std::string *error);

}  // namespace corvane::runner

#endif
