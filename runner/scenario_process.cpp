#include "runner/scenario_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>

#include "runner/echoed_text.h"
#include "runner/scratch_directory.h"
#include "sim/files/file_io.h"

namespace corvane::runner {

namespace {

// The worker of the moment, and the stop signal the front got, where a handler can reach them.
volatile sig_atomic_t g_worker = 0;
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_worker_killed = 0;

// The worker's time is up and it has not stopped by itself.
void OnAlarm(int) {
  if (g_worker > 0) {
    g_worker_killed = 1;
    kill(static_cast<pid_t>(g_worker), SIGKILL);
  }
}

// A worker that outlives its --timeout (a run stuck where it does not look at the time) is
// stopped this long after it: the worker's own stop, which reports the line, comes first.
constexpr auto kTimeoutGrace = std::chrono::seconds(5);

void SetAlarm(std::chrono::steady_clock::duration after) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(after).count();
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(us / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(us % 1000000);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// SIGTERM, SIGINT and SIGHUP to the front end its worker too: the signal is passed on, and
// the front stops once the worker has gone.
void OnStopSignal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
  if (g_worker > 0) kill(static_cast<pid_t>(g_worker), signal_number);
}

void PassOnStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

}  // namespace

int StopSignal() { return g_stop_signal; }

int RunProcess(const std::string &path, const std::vector<std::string> &args,
               std::optional<std::chrono::steady_clock::time_point> kill_at) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  PassOnStopSignals();
  if (g_stop_signal != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "corvane-scenario: cannot start %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return -1;
  }
  if (pid == 0) {
    // The front passes its stop signals on; the worker takes their default action, from
    // before the line below on, so that no SIGTERM can be caught and lost on the way.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
    // The worker ends with its front, however the front ends (a kill included): the kernel
    // sends it SIGTERM then. A front that died before this line is seen by getppid.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    execv(path.c_str(), argv.data());
    std::fprintf(stderr, "corvane-scenario: cannot run %s: %s\n", path.c_str(),
                 std::strerror(errno));
    _exit(127);
  }
  g_worker = pid;
  g_worker_killed = 0;
  // A signal that came between the fork and here has not reached the worker yet.
  if (g_stop_signal != 0) kill(pid, g_stop_signal);
  if (kill_at) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnAlarm;
    sigaction(SIGALRM, &action, nullptr);
    SetAlarm(TimeLeft(*kill_at) + kTimeoutGrace);
  }
  int status = 0;
  int waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (kill_at) SetAlarm(std::chrono::steady_clock::duration::zero());
  g_worker = 0;
  if (waited < 0) return -1;
  if (g_stop_signal != 0) return -1;  // stopped on request: no message, the caller stops too
  if (g_worker_killed != 0) {
    std::fprintf(stderr, "corvane-scenario: %s did not stop at the --timeout and was killed\n",
                 path.c_str());
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "corvane-scenario: %s died of signal %d\n", path.c_str(),
               WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return -1;
}

void PrintParseErrors(const std::string &file, const Scenario &scenario) {
  for (const ParseError &e : scenario.errors) {
    if (e.line == 0) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.reason.c_str());
    } else {
      std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line, e.reason.c_str());
    }
  }
}

bool CheckFlashFile(const ScenarioOptions &options, std::string &error) {
  if (options.flash != FlashSource::kFile) return true;
  const std::string &path = options.flash_file;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
  if (stat(path.c_str(), &info) == 0) return true;
  const int reason = errno;
  std::vector<char> target(4096);
  const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
  error = path + ": a symbolic link" +
          (n > 0 ? " to " + EchoQuoted(std::string(target.data(), static_cast<std::size_t>(n)),
                                       target.size())
                 : std::string()) +
          ", which leads nowhere (" + std::strerror(reason) +
          "): the Flash/EE array could not be written back (remove the link or create its file)";
  return false;
}

std::string SelfExecutable() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

int RunScenarioFile(const std::string &worker, const ScenarioOptions &options,
                    const std::string &file, const Scenario &scenario, WorkerResult *summary,
                    bool *trace_written) {
  if (trace_written != nullptr) *trace_written = false;
  std::vector<int> starts = {1};
  for (const Command &c : scenario.commands) {
    if (EndsPowerUp(c)) starts.push_back(c.line + 1);
  }
  const bool cycles = starts.size() > 1;
  // The cells outlive each power-up in a file of their own unless the user named one.
  std::string error;
  const ScratchDirectory scratch(&error);
  if (scratch.path().empty()) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }
  std::optional<std::string> flash;
  std::optional<std::string> end_time;
  if (cycles && options.flash != FlashSource::kFile) flash = scratch.File("flash.bin");
  if (cycles && !options.vcd.empty()) end_time = scratch.File("trace-end");
  // How each power-up went, its part of the trace included.
  const std::string result_file = scratch.File("result");

  // The trace is written aside by every power-up in turn and put in place at the end, so a
  // kill leaves the previous trace whole.
  sim::AtomicFile trace;
  if (!options.vcd.empty() && !trace.Open(options.vcd, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }

  int result = 0;
  bool trace_failed = false;
  std::optional<std::uint64_t> trace_end;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    ScenarioOptions w = options;
    w.files.clear();
    if (!options.vcd.empty()) w.vcd = trace.writing_path();
    w.from_line = starts[k];
    // A snapshot starts the first power-up; the last one leaves its own.
    if (k != 0) w.snapshot.clear();
    if (k + 1 != starts.size()) w.save_snapshot.clear();
    if (flash) {
      if (k == 0) {
        w.flash_out = *flash;
      } else {
        w.flash = FlashSource::kFile;
        w.flash_file = *flash;
      }
    }
    if (end_time) w.end_time_file = *end_time;
    w.result_file = result_file;
    std::ofstream(result_file, std::ios::trunc);  // no earlier run's result
    // One nanosecond after the last one: the new power-up starts where the old one ended.
    if (trace_end) w.vcd_append_at_ns = *trace_end + 1;
    if (k > 0 && options.deadline && TimeLeft(*options.deadline).count() == 0) {
      std::fprintf(stderr, "%s: the run from line %d was not started: the --timeout ran out\n",
                   file.c_str(), starts[k]);
      return 1;
    }
    const int rc = RunProcess(worker, WorkerArguments(w, file), options.deadline);
    if (StopSignal() != 0) return 128 + StopSignal();
    if (rc == 2) return 2;
    if (rc != 0 && rc != 1) {
      // A worker that died leaves no cells to carry on with, and half a trace at most.
      std::fprintf(stderr, "%s: the run from line %d did not finish%s\n", file.c_str(), starts[k],
                   options.vcd.empty() ? "" : "; the trace was not written");
      return 1;
    }
    if (rc == 1) result = 1;
    const std::optional<WorkerResult> r = ReadWorkerResult(result_file);
    if (!r || !r->trace_written) trace_failed = true;
    if (r && summary != nullptr) summary->Add(*r);
    if (end_time) {
      std::ifstream in(*end_time);
      std::uint64_t ns = 0;
      if (in >> ns) trace_end = ns;
    }
  }
  if (options.vcd.empty()) return result;
  if (trace_failed) {
    trace.Abandon();
    std::fprintf(stderr, "%s: the trace was not written; %s is left as it was\n", file.c_str(),
                 options.vcd.c_str());
    return 1;
  }
  if (!trace.Commit(error)) {
    std::fprintf(stderr, "%s: the trace was not written: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  if (trace_written != nullptr) *trace_written = true;
  return result;
}

}  // namespace corvane::runner
