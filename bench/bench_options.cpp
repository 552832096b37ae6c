/*
 * Turns the bench's command line into checked options and turns such options back into arguments
 * for another executable. Parsing is one pass over the arguments, in which a repeated option
 * overwrites its earlier value, followed by the checks between options, which need the whole line.
 * The first error ends the parse with a reason in a string; the function that takes main's
 * arguments prints it and sets the exit status. Parser and writer share the option names as plain
 * text, so a new option has to go into both or it is lost in the hand-over to the host build.
 */
#include "bench/bench_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/files/vcd_trace.h"
#include "sim/user_input.h"

namespace corvane::bench {

// The names in braces are placeholders: the text goes through WithDisplayNames before it is
// printed, so print it the same way anywhere else.
const char kBenchUsage[] =
    "usage: corvane run [OPTIONS]\n"
    "\n"
    "The instrument's front panel in this terminal. Without a terminal on stdout, boots the\n"
    "firmware, prints the screen as text and writes a PNG of the display.\n"
    "\n"
    "  --engine emu|host        the emulated ARM image (default) or the host build\n"
    "  --display {displays}  the display build: {display names};\n"
    "                           {shipped} by default\n"
    "  --fresh                  factory Flash/EE cells instead of the saved ones\n"
    "  --image PATH             the ARM image for the emulator (.bin)\n"
    "  --png PATH               where to write the display picture (text mode)\n"
    "  --vcd PATH               write a trace of the signals (GTKWave, sigrok)\n"
    "  --vcd-signals LIST       which: lcd, dds, p1_2, all or single names (default dds,p1_2)\n"
    "  --speed X                virtual seconds per wall second at start (default 1)\n"
    "  --render-panel PATH      draw the front panel after the boot into a PNG and exit\n"
    "  --panel-size COLSxROWS   the terminal size --render-panel draws for (e.g. 80x24)\n"
    "  --record FILE.scn        write the session as a scenario that replays it (keys with\n"
    "                           their times, probe and clock changes, the final screen); it\n"
    "                           starts from the factory cells, as --fresh\n"
    "  --gdb PORT               a GDB server for the emulated image on 127.0.0.1:PORT\n"
    "                           (0: any free port; the panel says which)\n"
    "  --gdb-wait               hold the core at the reset vector until GDB attaches\n"
    "  --snapshot PATH          start from a snapshot of the bench (the key w saves one)\n"
    "                           instead of the power-up; the saved settings stay as they are\n"
    "\n"
    "Keys: arrows Up Down Left Right, Enter Set, m Mode, s Sweep, c Cal,\n"
    "      p probe off / 0 V / 5 V / 12 V / the typed voltage, v type a probe voltage,\n"
    "      [ ] the AD9833's clock 10 ppm lower / higher, f fast-forward (10x),\n"
    "      w save a snapshot of the bench (into the current directory),\n"
    "      : a line of the scenario language, run at once (Enter runs it, Esc drops it),\n"
    "      q quit.\n"
    "State: $XDG_STATE_HOME/corvane (default ~/.local/state/corvane).\n";

namespace {

// A TCP port, 0 to 65535.
std::optional<int> ParsePort(const std::string &text) {
  // Five characters at most keep the sum below at 99999 or less, so it cannot overflow an int.
  // Leading zeros count towards the five: "00080" is port 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  // Five digits can still be too large: 70000 gets this far and is refused here.
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string> &arguments,
                                              std::string *error) {
  BenchOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inline_value;
    // Splits at the first equals sign only, so "--png=a=b" gives the name "--png" and the value
    // "a=b". An argument that does not begin with two dashes stays whole.
    if (const std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_value = name.substr(equals + 1);
      // The value has to be copied out before this cut, which drops it from the name.
      name.resize(equals);
    }
    // Without an inline value this takes the next argument and moves the loop's index past it, so
    // a branch may call it only once. The next argument is taken whatever it looks like: "--png
    // --fresh" names a file "--fresh".
    const auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < arguments.size()) return arguments[++i];
      *error = name + " needs a value";
      return std::nullopt;
    };
    if (name == "--help" || name == "-h") {
      // Only noted here: the rest of the line is still parsed, so a bad option after it is
      // reported instead of the usage.
      options.help = true;
    } else if (name == "--fresh") {
      options.fresh = true;
    } else if (name == "--gdb-wait") {
      options.gdb_wait = true;
    } else if (name == "--gdb") {
      const auto v = value();
      if (!v) return std::nullopt;
      // A refused port leaves the optional empty, which the next test turns into an error; port 0
      // is a value and passes.
      options.gdb_port = ParsePort(*v);
      if (!options.gdb_port) {
        *error = "--gdb takes a TCP port from 0 (any free one) to 65535, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (name == "--emulator-missing") {
      options.emulator_missing = true;
    } else if (name == "--engine") {
      const auto v = value();
      if (!v) return std::nullopt;
      if (*v == "emu") {
        options.engine = EngineKind::kEmulator;
      } else if (*v == "host") {
        options.engine = EngineKind::kHost;
      } else {
        *error = "unknown engine '" + *v + "' (emu or host)";
        return std::nullopt;
      }
    } else if (name == "--display") {
      const auto v = value();
      if (!v) return std::nullopt;
      const auto display = sim::DisplayNamed(*v);
      if (!display) {
        *error = "unknown display '" + *v + "' (" + sim::DisplayNames() + ")";
        return std::nullopt;
      }
      options.display = *display;
    } else if (name == "--speed") {
      const auto v = value();
      if (!v) return std::nullopt;
      char *end = nullptr;
      const double speed = std::strtod(v->c_str(), &end);
      // The end pointer catches text without a number and anything left after one, such as "2x".
      // The finite test is needed for NaN, which compares false with both bounds and would
      // otherwise pass.
      if (end == v->c_str() || *end != '\0' || !std::isfinite(speed) || speed <= 0 ||
          speed > 1000) {
        *error = "--speed takes a number above 0 and up to 1000";
        return std::nullopt;
      }
      options.speed = speed;
    } else if (name == "--panel-size") {
      const auto v = value();
      if (!v) return std::nullopt;
      int columns = 0, rows = 0;
      char end = 0;
      // The extra %c detects trailing text: "80x24" converts two items and passes, "80x24a"
      // converts three and "80x" one, and both are refused.
      if (std::sscanf(v->c_str(), "%dx%d%c", &columns, &rows, &end) != 2 || columns < 1 ||
          rows < 1 || columns > 1000 || rows > 1000) {
        *error = "--panel-size takes COLUMNSxROWS, such as 80x24";
        return std::nullopt;
      }
      options.panel_columns = columns;
      options.panel_rows = rows;
    } else if (name == "--vcd-signals") {
      const auto v = value();
      if (!v) return std::nullopt;
      std::string reason;
      // Only the check's outcome is used; the list is kept as typed, so it can be handed over
      // unchanged.
      if (!sim::VcdTrace::ParseSignals(*v, &reason)) {
        *error = "--vcd-signals: " + reason;
        return std::nullopt;
      }
      options.vcd_signals = *v;
    } else if (name == "--image" || name == "--png" || name == "--vcd" ||
               name == "--render-panel" || name == "--record" || name == "--snapshot") {
      const auto v = value();
      if (!v) return std::nullopt;
      // An empty string in the options means "not given", so "--png=" would otherwise be dropped
      // without a word.
      if (v->empty()) {
        *error = name + " needs a path";
        return std::nullopt;
      }
      (name == "--image"      ? options.image
       : name == "--png"      ? options.png
       : name == "--vcd"      ? options.vcd
       : name == "--record"   ? options.record
       : name == "--snapshot" ? options.snapshot
                              : options.render_panel) = *v;
    } else {
      *error = "unknown option '" + arguments[i] + "' (try --help)";
      return std::nullopt;
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (options.gdb_wait && !options.gdb_port) {
    *error = "--gdb-wait needs --gdb PORT";
    return std::nullopt;
  }
  if (!options.snapshot.empty() && options.engine == EngineKind::kHost) {
    *error = "snapshots are of the emulated image; the host build takes none";
    return std::nullopt;
  }
  if (options.gdb_port && options.engine == EngineKind::kHost) {
    *error = "--gdb debugs the emulated image; the host build runs under gdb itself";
    return std::nullopt;
  }
  return options;
}

std::optional<BenchOptions> OptionsOfCommandLine(int argc, char **argv, int *exit_status) {
  std::string error;
  // Skips the program's name; with no arguments the range is empty and the defaults come back.
  auto options = ParseBenchOptions({argv + 1, argv + argc}, &error);
  if (!options) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    *exit_status = 2;
    return std::nullopt;
  }
  if (options->help) {
    std::fputs(sim::WithDisplayNames(kBenchUsage).c_str(), stdout);
    *exit_status = 0;
    return std::nullopt;
  }
  return options;
}

std::vector<std::string> OptionArguments(const BenchOptions &options) {
  std::vector<std::string> out;
  out.push_back("--engine");
  out.push_back(options.engine == EngineKind::kHost ? "host" : "emu");
  out.push_back("--display");
  out.push_back(sim::DisplayMakerName(options.display));
  if (options.fresh) out.push_back("--fresh");
  if (options.emulator_missing) out.push_back("--emulator-missing");
  // Name and value go out as separate arguments, so a path that contains an equals sign is not
  // split when parsed again.
  const auto path = [&](const char *name, const std::string &value) {
    if (value.empty()) return;
    out.push_back(name);
    out.push_back(value);
  };
  path("--image", options.image);
  path("--png", options.png);
  path("--vcd", options.vcd);
  path("--vcd-signals", options.vcd_signals);
  path("--render-panel", options.render_panel);
  path("--record", options.record);
  path("--snapshot", options.snapshot);
  // The parser sets columns and rows together, both at least 1, so the columns alone tell whether
  // a size was given.
  if (options.panel_columns > 0) {
    out.push_back("--panel-size");
    out.push_back(std::to_string(options.panel_columns) + "x" + std::to_string(options.panel_rows));
  }
  // Tests for presence, not for the number, because port 0 is a valid request.
  if (options.gdb_port) {
    out.push_back("--gdb");
    out.push_back(std::to_string(*options.gdb_port));
  }
  if (options.gdb_wait) out.push_back("--gdb-wait");
  // The default is left out, as the receiving parser starts from the same value.
  if (options.speed != 1) {
    out.push_back("--speed");
    out.push_back(std::to_string(options.speed));
  }
  return out;
}

}  // namespace corvane::bench
