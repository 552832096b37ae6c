// corvane-profile: a cycle-exact profile of the emulated image over a window of a scenario.
//
//   corvane-profile [--display epson|philips] [--from T] [--to T] [--callgrind FILE]
//                   [--folded FILE] [--svg FILE] [--top N] SCENARIO
//
// Runs the scenario file on the image (up to its first power cycle: a profile is of one
// power-up) and profiles from virtual time T (--from, default 0) to T (--to, default its
// end). Writes the profile in callgrind's format (default callgrind.out.SCENARIO, for
// kcachegrind, qcachegrind and callgrind_annotate), as folded stacks for flame graphs
// (default SCENARIO.folded), as a flame graph drawn here (default SCENARIO.svg) and prints
// the top N functions (default 25). Exit: 0, 1 when an
// expectation of the scenario failed or a file could not be written, 2 for bad options.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "emu/emu_engine.h"
#include "emu/trace/cycle_profiler.h"
#include "emu/trace/debug_info.h"
#include "emu/trace/flame_graph.h"
#include "emu/trace/profile_output.h"
#include "emu/trace/profile_window.h"
#include "runner/scenario_process.h"
#include "runner/scenario_runner.h"
#include "sim/files/file_io.h"
#include "sim/user_input.h"

namespace corvane::emu::trace {
namespace {

// Main passes this through sim::WithDisplayNames before printing it, for the {displays} part.
constexpr const char *kUsage =
    "usage: corvane-profile [--display {displays}] [--from T] [--to T] [--callgrind FILE]\n"
    "                       [--folded FILE] [--svg FILE] [--top N] SCENARIO\n"
    "T is a duration as the scenarios write it (1.5s, 200ms).\n";

// An empty output name means that the option was not given; Parse then derives it from the
// scenario's name. The largest tick value in `to` stands for no end.
struct Options {
  sim::DisplayKind display = sim::kShippedDisplay;
  sim::Ticks from = 0, to = ~sim::Ticks{0};
  bool to_given = false;
  std::string callgrind, folded, svg, scenario;
  std::size_t top = 25;
};

// Lets the scenario parser read the text as the argument of a wait command, so "1.5s" is parsed as
// "wait 1.5s" and the units are those of the scenarios. Text that yields an error, or anything but
// exactly one command, gives nullopt.
std::optional<sim::Ticks> Duration(const std::string &text) {
  const runner::Scenario s = runner::ParseScenario("wait " + text);
  if (!s.errors.empty() || s.commands.size() != 1) return std::nullopt;
  return s.commands[0].duration;
}

// Returns false in two cases that the caller tells apart by `error`: empty when help was asked
// for, otherwise the message for a bad option. On true a scenario is set, `from` lies before `to`,
// and the three output names are filled in.
bool Parse(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string v;
    // Takes the next argument as it stands, even one that begins with a dash, and moves `i` past
    // it.
    const auto value = [&] {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    if (arg == "--display") {
      if (!value()) return false;
      const std::optional<sim::DisplayKind> display = sim::DisplayNamed(v);
      if (!display) {
        error = "--display is " + sim::DisplayNames() + ", not '" + v + "'";
        return false;
      }
      options.display = *display;
    } else if (arg == "--from" || arg == "--to") {
      if (!value()) return false;
      const std::optional<sim::Ticks> t = Duration(v);
      if (!t) {
        error = arg + " takes a duration such as 1.5s, not '" + v + "'";
        return false;
      }
      (arg == "--from" ? options.from : options.to) = *t;
      if (arg == "--to") options.to_given = true;
    } else if (arg == "--callgrind") {
      if (!value()) return false;
      options.callgrind = v;
    } else if (arg == "--folded") {
      if (!value()) return false;
      options.folded = v;
    } else if (arg == "--svg") {
      if (!value()) return false;
      options.svg = v;
    } else if (arg == "--top") {
      if (!value()) return false;
      char *end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // Rejects trailing text such as "10x". A negative number wraps round in strtoul and an
      // overflowing one gives the largest value, so the upper limit catches "-1" as well. 0 passes
      // and leaves just the table headings.
      if (v.empty() || *end != '\0' || n > 100000) {
        error = "--top takes a count, not '" + v + "'";
        return false;
      }
      options.top = n;
    } else if (arg == "--help" || arg == "-h") {
      // The empty error is what marks a request for help.
      error.clear();
      return false;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.scenario.empty()) {
      options.scenario = arg;
    } else {
      error = "one scenario file at a time";
      return false;
    }
  }
  if (options.scenario.empty()) {
    error = "no scenario file";
    return false;
  }
  // Equal times are refused too, as the window would be empty.
  if (options.from >= options.to) {
    error = "--from must come before --to";
    return false;
  }
  // The stem has neither folder nor extension: runs/boot.txt gives callgrind.out.boot, boot.folded
  // and boot.svg, all in the current directory.
  const std::string stem = std::filesystem::path(options.scenario).stem().string();
  if (options.callgrind.empty()) options.callgrind = "callgrind.out." + stem;
  if (options.folded.empty()) options.folded = stem + ".folded";
  if (options.svg.empty()) options.svg = stem + ".svg";
  return true;
}

// Checks the options, the scenario, the image and the engine before anything runs, and returns 2
// if one of them fails. From the run onwards a failure gives 1.
int Main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!Parse(argc, argv, options, error)) {
    if (!error.empty()) std::fprintf(stderr, "corvane-profile: %s\n", error.c_str());
    // Help that was asked for goes to stdout with exit code 0, usage after a bad option to stderr
    // with 2.
    std::fputs(sim::WithDisplayNames(kUsage).c_str(), error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  const runner::Scenario scenario = runner::LoadScenario(options.scenario);
  if (!scenario.errors.empty()) {
    runner::PrintParseErrors(options.scenario, scenario);
    return 2;
  }
  FirmwareImage image;
  const std::string bin = ImagePath(options.display, DefaultImageDirectory());
  DebugInfo debug;
  // The .elf is looked for beside the image, with the last four characters of the image's path
  // replaced, so that path must end in an extension of three letters and a dot. If the image fails
  // to load, the .elf is not tried and `error` keeps the first message.
  if (!LoadFirmwareImage(bin, image, error) ||
      !debug.Load(bin.substr(0, bin.size() - 4) + ".elf", error)) {
    std::fprintf(stderr, "corvane-profile: %s\n", error.c_str());
    return 2;
  }

  sim::BoardOptions board_options;
  board_options.display = options.display;
  sim::Board board(board_options);
  EmuEngine engine(board, image);
  if (!engine.ok()) {
    std::fprintf(stderr, "corvane-profile: %s\n", engine.error().c_str());
    return 2;
  }
  CycleProfiler profiler(image);
  int status = 0;
  sim::Ticks from = 0, to = 0;
  // Stays empty unless the run ended at a power cycle; otherwise it holds the scenario line, which
  // the window's summary prints.
  std::optional<int> power_cycle;
  {
    // The runner drives the window, not the engine itself, so that the profile can begin and end
    // in the middle of the scenario. Both are gone at the end of this block; the times, the status
    // and the power cycle are kept outside it for the output.
    ProfileWindow window(engine, profiler, options.from, options.to);
    std::ostringstream report;
    runner::ScenarioRunner runner(window, options.scenario, report);
    power_cycle = runner.Run(scenario.commands);
    // Must come before the window's times are read, since the scenario may end before --to is
    // reached.
    window.Stop();
    // The scenario's report goes to stderr, which leaves stdout to the profile's own summary.
    std::fputs(report.str().c_str(), stderr);
    if (runner.failures() > 0) status = 1;
    if (!window.started()) {
      std::fprintf(stderr, "corvane-profile: the scenario ends at %.6f s, before --from\n",
                   board.clock().seconds());
      // Without a window there is nothing to write, so no output file is touched.
      return 1;
    }
    from = window.started_at();
    to = window.stopped_at();
  }
  // A trap does not end the program here: the profile up to it is still written, and just the exit
  // code tells of it.
  if (const std::optional<std::string> trap = engine.FaultReport()) {
    std::fprintf(stderr, "corvane-profile: %s: %s\n", options.scenario.c_str(), trap->c_str());
    status = 1;
  }

  // The three outputs are built in memory first and then written whole.
  std::ostringstream callgrind, folded, svg;
  WriteCallgrind(
      callgrind, profiler, debug,
      "corvane-profile " + options.scenario + " (" + sim::DisplayMakerName(options.display) + ")");
  WriteFoldedStacks(folded, profiler);
  char title[256];
  // A title longer than the buffer is cut. The path that filename() returns lives until the call
  // is over, so its c_str() holds that long.
  std::snprintf(title, sizeof title, "%s, %.3f s to %.3f s: %llu cycles",
                std::filesystem::path(options.scenario).filename().c_str(),
                sim::SecondsFromTicks(from), sim::SecondsFromTicks(to),
                static_cast<unsigned long long>(profiler.window_cycles()));
  WriteFlameGraph(svg, profiler, title);
  for (const auto &[path, text] :
       {std::pair{options.callgrind, callgrind.str()}, std::pair{options.folded, folded.str()},
        std::pair{options.svg, svg.str()}}) {
    if (!sim::WriteFileAtomically(path, text.data(), text.size(), error)) {
      std::fprintf(stderr, "corvane-profile: %s\n", error.c_str());
      // One failed write does not keep the remaining files from being written.
      status = 1;
    }
  }
  std::printf("window: %.6f s to %.6f s of %s%s: %llu cycles, %llu instructions\n",
              sim::SecondsFromTicks(from), sim::SecondsFromTicks(to), options.scenario.c_str(),
              power_cycle
                  ? (" (its first power-up, to line " + std::to_string(*power_cycle) + ")").c_str()
                  : "",
              static_cast<unsigned long long>(profiler.window_cycles()),
              static_cast<unsigned long long>(profiler.window_instructions()));
  std::printf("callgrind: %s\nfolded stacks: %s\nflame graph: %s\n\n", options.callgrind.c_str(),
              options.folded.c_str(), options.svg.c_str());
  std::ostringstream top;
  // Passing the debug information adds the second table, by function as written.
  WriteTopList(top, profiler, options.top, &debug);
  std::fputs(top.str().c_str(), stdout);
  return status;
}

}  // namespace
}  // namespace corvane::emu::trace

int main(int argc, char **argv) { return corvane::emu::trace::Main(argc, argv); }
