// corvane-scenario: checks everything first, then runs each file in a worker process.
#include <sys/stat.h>

#include <cstdio>

#include "runner/scenario_process.h"
#include "runner/scenario_runner.h"

namespace corvane::sim {

namespace {

bool IsExecutable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

std::string Directory(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string WorkerName(const ScenarioOptions &options) {
  if (options.engine == "emu") return "corvane-scenario-emu";
  return options.display == DisplayKind::kPhilips ? "corvane-scenario-host-ormidan"
                                                  : "corvane-scenario-host-velisca";
}

// With several files, each trace gets the scenario's name: trace.vcd becomes trace.boot.vcd.
std::string TraceFor(const std::string &vcd, const std::string &file) {
  std::string stem = file.substr(file.rfind('/') + 1);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  const std::size_t slash = vcd.rfind('/');
  const std::size_t dot = vcd.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return vcd + "." + stem;
  }
  return vcd.substr(0, dot) + "." + stem + vcd.substr(dot);
}

}  // namespace

int RunScenarioFront(int argc, char **argv) {
  ScenarioOptions options;
  std::string error;
  if (!ParseScenarioOptions(argc, argv, false, options, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    std::fprintf(stderr,
                 "usage: corvane-scenario [--engine host|emu] [--display epson|philips]\n"
                 "         [--flash factory|erased|FILE] [--vcd FILE [--vcd-from T] [--vcd-to "
                 "T]] FILE...\n");
    return 2;
  }

  std::vector<Scenario> scenarios;
  bool malformed = false;
  for (const std::string &file : options.files) {
    scenarios.push_back(LoadScenario(file));
    PrintParseErrors(file, scenarios.back());
    malformed = malformed || !scenarios.back().errors.empty();
  }
  if (malformed) return 2;

  const std::string self = Directory(SelfExecutable());
  const std::string name = WorkerName(options);
  std::string worker;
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
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    ScenarioOptions one = options;
    if (options.files.size() > 1 && !options.vcd.empty()) {
      one.vcd = TraceFor(options.vcd, options.files[i]);
    }
    const int rc = RunScenarioFile(worker, one, options.files[i], scenarios[i]);
    if (rc == 2) return 2;
    if (rc != 0) result = 1;
  }
  return result;
}

}  // namespace corvane::sim
