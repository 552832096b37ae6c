// Starting worker processes for scenario files: one process per power-up.
#ifndef CORVANE_SIM_SCENARIO_PROCESS_H
#define CORVANE_SIM_SCENARIO_PROCESS_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runner/scenario.h"
#include "runner/scenario_options.h"
#include "runner/worker_result.h"

namespace corvane::runner {

// Runs `args` as a child process (no shell) and waits for it: its exit code, or -1 with a
// message on stderr when it could not start or was killed. The child ends with this
// process: it gets SIGTERM when this process dies, and SIGTERM, SIGINT or SIGHUP sent here
// are passed on to it; after such a signal RunProcess returns -1 without a message and
// starts nothing more.
// With `kill_at`, a child still running then is killed (SIGKILL) and RunProcess says so.
int RunProcess(const std::string &path, const std::vector<std::string> &args,
               std::optional<std::chrono::steady_clock::time_point> kill_at = std::nullopt);
// The stop signal this process got (0 when none): its exit status is then 128 + it.
int StopSignal();

// "FILE:LINE: reason" on stderr for each malformed line (or "FILE: reason" for the file).
void PrintParseErrors(const std::string &file, const Scenario &scenario);

// Whether --flash FILE can be read and written back when the run ends, as far as can be told
// before it starts: a symbolic link that leads nowhere is refused (false, `error` set), since
// the array could not be written back through it. A missing file is fine: the run starts
// from the factory cells and creates it.
bool CheckFlashFile(const ScenarioOptions &options, std::string &error);

// The path of the running executable.
std::string SelfExecutable();

// Runs one parsed scenario file through `worker`, one process from each power-up to the next
// power-cycle line or the end, carrying the Flash/EE array and the trace from one to the
// next. Returns 0, 1 or 2 as a worker does; a worker that dies counts as a failure. With
// `summary`, the runs' results are added up into it (a run that did not finish adds none).
// The --vcd trace is put in place only when every power-up wrote its part and finished;
// otherwise the file there keeps what it had, and the message says so. `trace_written`,
// when given, tells which.
int RunScenarioFile(const std::string &worker, const ScenarioOptions &options,
                    const std::string &file, const Scenario &scenario,
                    WorkerResult *summary = nullptr, bool *trace_written = nullptr);

}  // namespace corvane::runner

#endif
