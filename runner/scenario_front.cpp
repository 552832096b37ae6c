// corvane-scenario: checks everything first, then runs each file in a worker process.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "runner/junit_report.h"
#include "runner/scenario_help.h"
#include "runner/scenario_process.h"
#include "runner/scenario_runner.h"

namespace corvane::runner {

namespace {

// stat follows symbolic links, so a link to an executable regular file passes, while a directory
// fails even though its execute bit is set.
bool IsExecutable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// A path without a slash gives ".". A file directly under the root gives an empty string, which
// still works because the caller adds "/" before the name.
std::string Directory(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The emu engine has one worker for all displays. A host worker has its display compiled in, so
// its name also picks the build.
std::string WorkerName(const ScenarioOptions &options) {
  if (options.engine == "emu") return "corvane-scenario-emu";
  return std::string("corvane-scenario-host-") + sim::DisplayModuleName(options.display);
}

// With several files, each trace gets the scenario's name: trace.vcd becomes trace.boot.vcd.
std::string TraceFor(const std::string &vcd, const std::string &file) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string stem = file.substr(file.rfind('/') + 1);
  // A dot at position 0 begins a hidden file's name, not an extension; cutting there would leave
  // an empty stem.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  const std::size_t slash = vcd.rfind('/');
  const std::size_t dot = vcd.rfind('.');
  // A dot before the last slash belongs to a directory: out.d/trace with boot becomes
  // out.d/trace.boot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return vcd + "." + stem;
  }
  return vcd.substr(0, dot) + "." + stem + vcd.substr(dot);
}

}  // namespace

// Returns the exit status: 0 when all files passed, 1 when one failed or could not finish, 2 when
// the options, a file or the worker rule the run out, and 128 plus the signal number after a stop
// signal.
int RunScenarioFront(int argc, char **argv) {
  ScenarioOptions options;
  std::string error;
  if (!ParseScenarioOptions(argc, argv, false, options, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    std::fprintf(stderr,
                 "usage: corvane-scenario [OPTIONS] FILE...   (--help: the options and the "
                 "scenario language)\n");
    return 2;
  }
  if (options.help) {
    std::fputs(ScenarioHelp().c_str(), stdout);
    return 0;
  }

  if (!CheckFlashFile(options, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }

  ScenarioSuite suite;
  suite.classname = "scenario." + options.engine + "." + std::string(DisplayName(options.display));
  suite.properties = {{"engine", options.engine},
                      {"display", std::string(DisplayName(options.display))}};
  // Captures the suite by reference, so it writes the cases gathered up to the call. It returns
  // true when no report was asked for, so callers see only real write failures.
  const auto write_junit = [&] {
    if (options.junit.empty()) return true;
    std::string reason;
    if (WriteJUnitReport(options.junit, suite, &reason)) return true;
    std::fprintf(stderr, "corvane-scenario: %s\n", reason.c_str());
    return false;
  };

  std::vector<Scenario> scenarios;
  bool malformed = false;
  // Loads all files before judging them, so one run prints the errors of each malformed file. It
  // also keeps scenarios[i] matched to options.files[i].
  for (const std::string &file : options.files) {
    scenarios.push_back(LoadScenario(file));
    PrintParseErrors(file, scenarios.back());
    malformed = malformed || !scenarios.back().errors.empty();
  }
  if (malformed) {
    // Nothing runs; the report still shows which files are malformed, and why.
    for (std::size_t i = 0; i < options.files.size(); ++i) {
      ScenarioCase c;
      c.name = options.files[i];
      if (!scenarios[i].errors.empty()) {
        c.outcome = ScenarioCase::Outcome::kError;
        c.error = "malformed scenario";
        for (const ParseError &e : scenarios[i].errors) {
          c.result.report += c.name + ":" + std::to_string(e.line) + ": " + e.reason + "\n";
        }
        suite.cases.push_back(std::move(c));
      }
    }
    // The result is ignored because the status is already 2.
    write_junit();
    return 2;
  }

  const std::string self = Directory(SelfExecutable());
  const std::string name = WorkerName(options);
  std::string worker;
  // The first match wins: beside the running program, then in the emu directory next to its own.
  for (const std::string &dir : {self, self + "/../emu"}) {
    if (IsExecutable(dir + "/" + name)) {
      worker = dir + "/" + name;
      break;
    }
  }
  if (worker.empty()) {
    std::fprintf(stderr, "corvane-scenario: the %s engine is not built: no %s in %s or %s/../emu\n",
                 options.engine.c_str(), name.c_str(), self.c_str(), self.c_str());
    return 2;
  }

  int result = 0;
  std::vector<std::string> traces;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    // A copy per file, so that one file's trace name does not carry over to the next.
    ScenarioOptions one = options;
    if (options.files.size() > 1 && !options.vcd.empty()) {
      one.vcd = TraceFor(options.vcd, options.files[i]);
    }
    ScenarioCase c;
    c.name = options.files[i];
    // Continues instead of leaving the loop, so each file that was not started still gets its own
    // error case in the report.
    if (options.deadline && TimeLeft(*options.deadline).count() == 0) {
      std::fprintf(stderr, "%s: not run: the --timeout ran out\n", c.name.c_str());
      c.outcome = ScenarioCase::Outcome::kError;
      c.error = "not run: the --timeout ran out";
      suite.cases.push_back(std::move(c));
      result = 1;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    bool trace_written = false;
    const int rc =
        RunScenarioFile(worker, one, options.files[i], scenarios[i], &c.result, &trace_written);
    c.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checked before rc, because a run cut short by a signal is not a scenario result. SIGINT,
    // signal 2, gives 130.
    if (StopSignal() != 0) return 128 + StopSignal();
    if (!one.vcd.empty() && trace_written) traces.push_back(one.vcd);
    if (rc == 2) return 2;
    if (rc != 0) result = 1;
    if (rc == 0) {
      c.outcome = ScenarioCase::Outcome::kPassed;
    } else if (c.result.failures > 0) {
      c.outcome = ScenarioCase::Outcome::kFailed;
    } else {
      c.outcome = ScenarioCase::Outcome::kError;
      c.error = "the run did not finish";
    }
    suite.cases.push_back(std::move(c));
  }
  if (!traces.empty()) {
    std::string line = traces.size() == 1 ? "trace written: " : "traces written: ";
    for (std::size_t i = 0; i < traces.size(); ++i) line += (i ? ", " : "") + traces[i];
    std::printf("%s\n", line.c_str());
  }
  // write_junit must stand first: with the operands swapped, a failed run would skip its report. A
  // report that cannot be written turns a 0 into 1.
  if (!write_junit() && result == 0) result = 1;
  return result;
}

}  // namespace corvane::runner
