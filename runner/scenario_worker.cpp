// One scenario file from one power-up, in this process.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "runner/scenario_process.h"
#include "runner/scenario_runner.h"
#include "runner/worker_result.h"
#include "sim/board.h"
#include "sim/files/file_io.h"

namespace corvane::runner {

namespace {

constexpr std::size_t kFaultsShown = 5;

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool HasPowerCycle(const Scenario &scenario) {
  for (const Command &c : scenario.commands) {
    if (EndsPowerUp(c)) return true;
  }
  return false;
}

const Command *CommandOnLine(const Scenario &scenario, int line) {
  for (const Command &c : scenario.commands) {
    if (c.line == line) return &c;
  }
  return nullptr;
}

}  // namespace

int RunScenarioWorker(int argc, char **argv, const WorkerEngine &engine) {
  ScenarioOptions options;
  std::string error;
  if (!ParseScenarioOptions(argc, argv, true, options, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }
  if (engine.display) {
    if (options.display_given && options.display != *engine.display) {
      std::fprintf(stderr, "corvane-scenario: this worker runs the %s build, not --display %s\n",
                   std::string(DisplayName(*engine.display)).c_str(),
                   std::string(DisplayName(options.display)).c_str());
      return 2;
    }
    options.display = *engine.display;
  }
  if (!CheckFlashFile(options, error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }
  const std::string &file = options.files[0];
  const Scenario scenario = LoadScenario(file);
  if (!scenario.errors.empty()) {
    PrintParseErrors(file, scenario);
    return 2;
  }
  if (!options.from_line && HasPowerCycle(scenario)) {
    return RunScenarioFile(SelfExecutable(), options, file, scenario);
  }
  const int from_line = options.from_line.value_or(1);
  const BenchSetup setup = SetupBefore(scenario.commands, from_line);

  sim::BoardOptions board_options;
  board_options.display = options.display;
  board_options.flash =
      options.flash == FlashSource::kErased ? sim::FlashStart::kErased : sim::FlashStart::kFactory;
  board_options.mclk_hz = setup.mclk_hz.value_or(0);
  sim::Board board(board_options);
  // A --flash FILE that is not there yet starts from the factory cells.
  if (options.flash == FlashSource::kFile && Exists(options.flash_file) &&
      !board.flash().Load(options.flash_file, &error)) {
    std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
    return 2;
  }

  // Run by a coordinator (with --from-line), the trace goes into the file it names, which
  // the coordinator puts in place when the last power-up is done; run alone, the worker
  // writes it aside and puts it in place itself.
  const bool coordinated = options.from_line.has_value();
  sim::AtomicFile vcd_aside;
  std::ofstream vcd_file;
  std::optional<sim::VcdTrace> trace;
  if (!options.vcd.empty()) {
    if (!coordinated && !vcd_aside.Open(options.vcd, error)) {
      std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
      return 2;
    }
    const std::string &vcd_path = coordinated ? options.vcd : vcd_aside.writing_path();
    vcd_file.open(vcd_path, options.vcd_append_at_ns ? std::ios::app : std::ios::trunc);
    if (!vcd_file) {
      std::fprintf(stderr, "corvane-scenario: cannot write %s\n", options.vcd.c_str());
      return 2;
    }
    sim::VcdTrace::Options trace_options;
    trace_options.from_ns = options.vcd_from_ns;
    trace_options.to_ns = options.vcd_to_ns;
    trace_options.offset_ns = options.vcd_append_at_ns.value_or(0);
    trace_options.append = options.vcd_append_at_ns.has_value();
    trace_options.signals = TraceSignals(options);
    trace.emplace(vcd_file, board.clock(), trace_options);
    trace->Attach(board);
    trace->set_enabled(setup.trace_on);
  }

  std::unique_ptr<sim::Engine> firmware = engine.make(board, error);
  if (!firmware) {
    std::fprintf(stderr, "corvane-scenario: the %s engine cannot run: %s\n", engine.name.c_str(),
                 error.c_str());
    return 2;
  }
  // A snapshot replaces the power-up: the board and core as they were when it was taken,
  // the held buttons and the probe included.
  if (!options.snapshot.empty() && from_line == 1) {
    if (!firmware->LoadSnapshotFile(options.snapshot, error)) {
      std::fprintf(stderr, "corvane-scenario: %s\n", error.c_str());
      return 2;
    }
  } else {
    ApplySetup(board, setup);
  }

  // The failure report goes to stderr as it happens, and to the front's result file.
  std::ostringstream report_copy;
  TeeBuffer tee(std::cerr, report_copy);
  std::ostream report(&tee);
  ScenarioRunner runner(*firmware, file, report, trace ? &*trace : nullptr, &std::cout);
  if (options.deadline) {
    runner.set_out_of_time(
        [deadline = *options.deadline] { return TimeLeft(deadline).count() == 0; });
  }
  // An `invariants on` before a power cycle holds after it too; what the cells held before
  // the power went is not known to this process, only what they hold now.
  if (setup.invariants) runner.CheckInvariants(AllowedFromArray(board.flash().array()));
  const std::optional<int> power_cycle = runner.Run(scenario.commands, from_line);
  int failures = runner.failures();
  std::string problems_before_end;
  const Command *end = power_cycle ? CommandOnLine(scenario, *power_cycle) : nullptr;
  const bool cut = end != nullptr && end->kind == CommandKind::kPowerCut;
  if (cut) {
    // Now, wherever the Flash/EE controller is: a command under way stays partly done.
    board.flash().set_cut_seed(end->value);
    board.InjectPowerLossAt(board.clock().now());
  }

  const std::vector<sim::BusFault> faults = runner.FirmwareFaults();
  const std::uint64_t fault_count = runner.FirmwareFaultCount();
  for (std::size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) {
    report << file << ": " << sim::Describe(faults[i]) << '\n';
  }
  if (fault_count > kFaultsShown) {
    report << file << ": " << fault_count << " bus faults in all\n";
  }
  if (fault_count > 0) ++failures;
  // What the display controller would misread fails the run as it fails the unit.
  const sim::BoundedLog<sim::LcdLinkFault> &link_faults = board.display().link_faults();
  for (std::size_t i = 0; i < link_faults.size() && i < kFaultsShown; ++i) {
    report << file << ": " << sim::Describe(link_faults[i]) << '\n';
  }
  if (link_faults.total() > kFaultsShown) {
    report << file << ": " << link_faults.total() << " display link faults in all\n";
  }
  if (link_faults.total() > 0) ++failures;
  const sim::BoundedLog<sim::DdsLinkFault> &dds_faults = board.dds().link_faults();
  for (std::size_t i = 0; i < dds_faults.size() && i < kFaultsShown; ++i) {
    report << file << ": " << sim::Describe(dds_faults[i]) << '\n';
  }
  if (dds_faults.total() > kFaultsShown) {
    report << file << ": " << dds_faults.total() << " AD9833 link faults in all\n";
  }
  if (dds_faults.total() > 0) ++failures;
  // A trap the firmware took fails the run: its one line says what and where.
  const std::optional<std::string> trap = firmware->FaultReport();
  if (trap) {
    report << file << ": " << *trap << '\n';
    ++failures;
  }

  if (!options.save_snapshot.empty() && !firmware->SaveSnapshotFile(options.save_snapshot, error)) {
    report << file << ": the snapshot was not saved: " << error << '\n';
    problems_before_end = ", the snapshot was not saved";
    ++failures;
  }
  // The firmware stops before the cells are saved, so that the array is the one it left.
  const double seconds = board.clock().seconds();
  firmware.reset();
  if (runner.timed_out()) ++failures;
  // What went wrong besides the expectations, for the result line.
  std::string problems = problems_before_end +
                         std::string(runner.timed_out() ? ", the --timeout ran out" : "") +
                         (trap ? ", a trap" : "") + (fault_count == 0 ? "" : ", bus faults") +
                         (link_faults.total() == 0 ? "" : ", display link faults") +
                         (dds_faults.total() == 0 ? "" : ", AD9833 link faults");
  for (const std::string &path :
       {options.flash == FlashSource::kFile ? options.flash_file : "", options.flash_out}) {
    if (!path.empty() && !board.flash().Save(path, &error)) {
      report << file << ": the Flash/EE array was not saved: " << error << '\n';
      problems += ", the Flash/EE array was not saved";
      ++failures;
    }
  }
  bool trace_failed = false;
  if (trace) {
    trace->Finish();
    errno = 0;
    vcd_file.close();
    bool written = !vcd_file.fail();
    if (!written) {
      // The stream keeps no reason for a write that failed during the run; the last one may.
      error = std::string("a write to it failed") + (errno != 0 ? ": " : "") +
              (errno != 0 ? std::strerror(errno) : "");
    }
    if (written && !coordinated) written = vcd_aside.Commit(error);
    if (!written) {
      report << file << ": the trace was not written: " << error << '\n';
      problems += ", the trace was not written";
      ++failures;
      trace_failed = true;
    }
    if (!options.end_time_file.empty()) {
      std::ofstream(options.end_time_file) << trace->NowNs() << '\n';
    }
  }

  report.flush();
  if (!options.result_file.empty()) {
    WorkerResult result;
    result.expectations = runner.expectations();
    result.failures = failures;
    result.virtual_seconds = seconds;
    result.trace_written = !trace_failed;
    result.report = report_copy.str();
    WriteWorkerResult(options.result_file, result);
  }

  std::string span = from_line > 1 ? " from line " + std::to_string(from_line) : "";
  if (power_cycle) {
    span += std::string(cut ? " to the power-cut" : " to the power-cycle") + " on line " +
            std::to_string(*power_cycle);
  }
  if (failures == 0) {
    std::printf("ok   %s%s: %d expectations held, %.3f s\n", file.c_str(), span.c_str(),
                runner.expectations(), seconds);
  } else if (runner.failures() == 0) {
    // Every expectation held, yet the run failed: say so, and why.
    std::printf("FAIL %s%s: %d expectations held, but %s, %.3f s\n", file.c_str(), span.c_str(),
                runner.expectations(), problems.substr(2).c_str(), seconds);
  } else {
    std::printf("FAIL %s%s: %d of %d expectations failed%s, %.3f s\n", file.c_str(), span.c_str(),
                runner.failures(), runner.expectations(), problems.c_str(), seconds);
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace corvane::runner
