/*
 * Turns the command line of the scenario front or one of its workers into a ScenarioOptions, and
 * turns such options back into the argument list of a worker. The parser and WorkerArguments are
 * two ends of one format: what WorkerArguments writes, a worker's ParseScenarioOptions must be
 * able to read, so an option handed on to workers needs a change in both. Parsing goes in two
 * passes, first each argument by itself, then the rules between options, so their order on the
 * line does not matter. The time limit is kept as a point in time and becomes a duration again for
 * each worker.
 */
#include "runner/scenario_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "runner/echoed_text.h"
#include "runner/scenario.h"
#include "sim/user_input.h"

namespace corvane::runner {

namespace {

// A duration as the scenario language writes it, as trace nanoseconds.
std::optional<std::uint64_t> DurationNs(const std::string &text) {
  // The text becomes simulation ticks first, then nanoseconds: a count of kMasterHz ticks gives
  // 1000000000. A text that is no duration gives nullopt, which callers must tell from a valid
  // zero.
  const std::optional<sim::Ticks> ticks = sim::DurationNamed(text);
  if (!ticks) return std::nullopt;
  return static_cast<std::uint64_t>(
      std::llround(static_cast<double>(*ticks) * 1e9 / sim::kMasterHz));
}

// Accepts decimal digits alone: a sign, a space or an empty text gives nullopt.
std::optional<std::uint64_t> Unsigned(const std::string &text) {
  // Nineteen digits reach 9999999999999999999 at most, which still fits 64 bits, so the sum below
  // cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

// ParseScenarioOptions has already refused a malformed list, so the reason is dropped here and the
// default set stands in should parsing give nothing.
sim::VcdTrace::SignalSet TraceSignals(const ScenarioOptions &options) {
  std::string error;
  if (options.vcd_signals.empty()) return sim::VcdTrace::kDefaultSignals;
  return sim::VcdTrace::ParseSignals(options.vcd_signals, &error)
      .value_or(sim::VcdTrace::kDefaultSignals);
}

// Never negative: callers compare the result with zero to see that time has run out, and add a
// grace period to it for the alarm.
std::chrono::steady_clock::duration TimeLeft(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  return now >= deadline ? std::chrono::steady_clock::duration::zero() : deadline - now;
}

std::string_view DisplayName(sim::DisplayKind kind) { return sim::DisplayMakerName(kind); }

// Fills `options` as it goes, so after a false return they may be partly set and only `error` is
// of use. An option given twice keeps its last value, while files add up. `worker` decides which
// options exist: one meant for the other side falls through to the unknown option error.
bool ParseScenarioOptions(int argc, char **argv, bool worker, ScenarioOptions &options,
                          std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option and moves `i` onto it, so the loop does not read it
    // again as an option or a file. The value is taken as it is, even if it starts with a dash.
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--engine") {
      if (!value(v)) return false;
      if (v != "host" && v != "emu") {
        error = "--engine is host or emu, not " + EchoQuoted(v);
        return false;
      }
      options.engine = v;
    } else if (arg == "--display") {
      if (!value(v)) return false;
      const std::optional<sim::DisplayKind> display = sim::DisplayNamed(v);
      if (!display) {
        error = std::string("--display is ") + sim::DisplayNames() + ", not " + EchoQuoted(v);
        return false;
      }
      options.display = *display;
      options.display_given = true;
    } else if (arg == "--flash") {
      if (!value(v)) return false;
      // The two words win over files of the same name; such a file has to be given with a path, as
      // in ./factory.
      if (v == "factory") {
        options.flash = FlashSource::kFactory;
      } else if (v == "erased") {
        options.flash = FlashSource::kErased;
      } else {
        options.flash = FlashSource::kFile;
        options.flash_file = v;
      }
    } else if (arg == "--gdb") {
      if (!value(v)) return false;
      const std::optional<std::uint64_t> port = Unsigned(v);
      // The limit is checked on the 64-bit number, before the cast to int below.
      if (!port || *port > 65535) {
        error = "--gdb takes a TCP port from 0 (any free one) to 65535, not " + EchoQuoted(v);
        return false;
      }
      options.gdb_port = static_cast<int>(*port);
    } else if (arg == "--gdb-wait") {
      options.gdb_wait = true;
    } else if (arg == "--snapshot" || arg == "--save-snapshot") {
      std::string &path = arg == "--snapshot" ? options.snapshot : options.save_snapshot;
      if (!value(path)) return false;
      if (path.empty()) {
        error = arg + " needs a file name";
        return false;
      }
    } else if (arg == "--vcd") {
      if (!value(options.vcd)) return false;
    } else if (arg == "--vcd-signals") {
      if (!value(v)) return false;
      std::string reason;
      if (!sim::VcdTrace::ParseSignals(v, &reason)) {
        error = "--vcd-signals: " + reason;
        return false;
      }
      // Kept as text once checked, so that WorkerArguments can pass it on unchanged.
      options.vcd_signals = v;
    } else if (!worker && arg == "--junit") {
      if (!value(options.junit)) return false;
      if (options.junit.empty()) {
        error = "--junit needs a file name";
        return false;
      }
    } else if (arg == "--timeout") {
      if (!value(v)) return false;
      const std::optional<std::uint64_t> ns = DurationNs(v);
      if (!ns || *ns == 0) {
        error = "--timeout takes a duration of wall time such as 600s, not " + EchoQuoted(v);
        return false;
      }
      // The clock starts here: whatever the front does between this point and a worker's start
      // comes out of the same limit.
      options.deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(*ns);
    } else if (arg == "--vcd-from" || arg == "--vcd-to") {
      if (!value(v)) return false;
      const std::optional<std::uint64_t> ns = DurationNs(v);
      if (!ns) {
        error = arg + " takes a duration such as 20ms, not " + EchoQuoted(v);
        return false;
      }
      (arg == "--vcd-from" ? options.vcd_from_ns : options.vcd_to_ns) = *ns;
    } else if (worker && arg == "--from-line") {
      if (!value(v)) return false;
      const std::optional<std::uint64_t> n = Unsigned(v);
      if (!n || *n < 1 || *n > 100000000) {
        error = "--from-line takes a line number, not " + EchoQuoted(v);
        return false;
      }
      options.from_line = static_cast<int>(*n);
    } else if (worker && arg == "--flash-out") {
      if (!value(options.flash_out)) return false;
    } else if (worker && arg == "--vcd-append-at") {
      if (!value(v)) return false;
      options.vcd_append_at_ns = Unsigned(v);
      if (!options.vcd_append_at_ns) {
        error = "--vcd-append-at takes nanoseconds, not " + EchoQuoted(v);
        return false;
      }
    } else if (worker && arg == "--end-time-file") {
      if (!value(options.end_time_file)) return false;
    } else if (worker && arg == "--result-file") {
      if (!value(options.result_file)) return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and counts as a file name.
      error = "unknown option " + EchoQuoted(arg);
      return false;
    } else {
      options.files.push_back(arg);
    }
  }
  // Help needs neither a file nor a consistent set of options, but a bad option or value anywhere
  // on the line has already failed above.
  if (options.help) return true;
  if (options.files.empty()) {
    error = "no scenario file given";
    return false;
  }
  if (worker && options.files.size() != 1) {
    error = "a worker runs exactly one scenario file";
    return false;
  }
  // Whether a bound was given is read from its value differing from the default, 0 for the start
  // and the largest 64-bit number for the end.
  if (options.vcd.empty() &&
      (options.vcd_from_ns != 0 || options.vcd_to_ns != ScenarioOptions{}.vcd_to_ns)) {
    error = "--vcd-from and --vcd-to need --vcd FILE";
    return false;
  }
  if (options.vcd.empty() && !options.vcd_signals.empty()) {
    error = "--vcd-signals needs --vcd FILE";
    return false;
  }
  // Equal bounds are refused too, as the window would be empty; the defaults pass.
  if (options.vcd_from_ns >= options.vcd_to_ns) {
    error = "--vcd-from must come before --vcd-to";
    return false;
  }
  if (options.gdb_wait && !options.gdb_port) {
    error = "--gdb-wait needs --gdb PORT";
    return false;
  }
  if ((!options.snapshot.empty() || !options.save_snapshot.empty()) && options.engine != "emu") {
    error = "snapshots are of the emulated image (--engine emu)";
    return false;
  }
  if ((!options.snapshot.empty() || !options.save_snapshot.empty()) && options.files.size() != 1) {
    error = "--snapshot and --save-snapshot are for one scenario file";
    return false;
  }
  // Tests that a port was given, not its value: port 0 is a valid request.
  if (options.gdb_port && options.engine != "emu") {
    error = "--gdb debugs the emulated image (--engine emu); the host build runs under gdb itself";
    return false;
  }
  return true;
}

// The engine, the JUnit file and the file list of `options` are not handed on; the one scenario
// comes from `file`. The display is written even when it is the default, so a worker always sees
// it as given.
std::vector<std::string> WorkerArguments(const ScenarioOptions &options, const std::string &file) {
  std::vector<std::string> args = {"--display", std::string(DisplayName(options.display))};
  args.push_back("--flash");
  switch (options.flash) {
    case FlashSource::kFactory:
      args.push_back("factory");
      break;
    case FlashSource::kErased:
      args.push_back("erased");
      break;
    case FlashSource::kFile:
      args.push_back(options.flash_file);
      break;
  }
  if (!options.vcd.empty()) {
    args.insert(args.end(), {"--vcd", options.vcd});
    // Whole nanoseconds: the worker reads them back as a duration in microseconds.
    if (options.vcd_from_ns != 0) {
      // For example 20ms is held as 20000000 and written as "20000.000000us".
      args.insert(args.end(), {"--vcd-from", std::to_string(options.vcd_from_ns / 1e3) + "us"});
    }
    if (options.vcd_to_ns != ScenarioOptions{}.vcd_to_ns) {
      args.insert(args.end(), {"--vcd-to", std::to_string(options.vcd_to_ns / 1e3) + "us"});
    }
    if (!options.vcd_signals.empty()) {
      args.insert(args.end(), {"--vcd-signals", options.vcd_signals});
    }
  }
  if (options.deadline) {
    // At least a microsecond: a worker given no time at all stops at its first step.
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(TimeLeft(*options.deadline));
    // With 1.5 seconds left this gives "1500000us". A plain "0us" would also be refused by the
    // worker's parser.
    args.insert(args.end(),
                {"--timeout", std::to_string(std::max<long long>(left.count(), 1)) + "us"});
  }
  if (options.gdb_port) args.insert(args.end(), {"--gdb", std::to_string(*options.gdb_port)});
  if (options.gdb_wait) args.push_back("--gdb-wait");
  if (!options.snapshot.empty()) args.insert(args.end(), {"--snapshot", options.snapshot});
  if (!options.save_snapshot.empty()) {
    args.insert(args.end(), {"--save-snapshot", options.save_snapshot});
  }
  // This and the options below are set by the front for each power-up, and are read only by a
  // parser called with `worker` true.
  if (options.from_line)
    args.insert(args.end(), {"--from-line", std::to_string(*options.from_line)});
  if (!options.flash_out.empty()) args.insert(args.end(), {"--flash-out", options.flash_out});
  if (options.vcd_append_at_ns) {
    args.insert(args.end(), {"--vcd-append-at", std::to_string(*options.vcd_append_at_ns)});
  }
  if (!options.end_time_file.empty()) {
    args.insert(args.end(), {"--end-time-file", options.end_time_file});
  }
  if (!options.result_file.empty()) {
    args.insert(args.end(), {"--result-file", options.result_file});
  }
  args.push_back(file);
  return args;
}

}  // namespace corvane::runner
