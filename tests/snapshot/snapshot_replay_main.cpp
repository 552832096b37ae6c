// corvane-snapshot-replay: a scenario file run straight through, and the same run with a
// snapshot saved part of the way and restored in a new process that runs the rest; what the
// two do after that moment must be the same, to the tick: the DDS words, the display frames,
// the Flash/EE commands, the runner's report, the screen, the cells, the core's registers
// and counts at the end.
//
//   corvane-snapshot-replay --display epson|philips --images DIR [--split WHEN] FILE
//
// WHEN picks the moment, always inside a `wait` of the file's first power-up: `half` (the
// default: half of its run), `sweep` (while the sweep's FIQ runs), `erase` (inside a Flash/EE
// page erase) or `held` (while the file holds a button). A file where that moment never
// comes fails: the test would not test what it says.
//
// The restoring process is this program again (--restore SNAPSHOT --line N --rest TICKS
// --out TRACE): a fresh board and core, the snapshot, the rest of the wait it was taken in,
// then the file's commands from line N on. Exit status 0 when the runs agree, 1 when they
// differ, 2 on a usage or file error.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/snapshot.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/user_input.h"

namespace corvane::testing {
namespace {

enum class Split { kHalf, kSweep, kErase, kHeld };

struct Options {
  sim::DisplayKind display = sim::DisplayKind::kEpson;
  std::string images;
  Split split = Split::kHalf;
  std::string file;
  // The restoring process's.
  std::string restore, out;
  int line = 0;
  sim::Ticks rest = 0;
};

// The first power-up's commands: the snapshot and the comparison stay within one process.
std::vector<runner::Command> FirstPowerUp(const runner::Scenario &scenario) {
  std::vector<runner::Command> commands;
  for (const runner::Command &c : scenario.commands) {
    if (runner::EndsPowerUp(c)) break;
    commands.push_back(c);
  }
  return commands;
}

// What a run did from a moment on, as lines of text: the first differing line says what
// differs and when.
struct Marks {
  std::uint64_t words = 0, frames = 0, commands = 0;
};

Marks MarksNow(sim::Board &board) {
  return {board.dds().words().total(), board.display().frames().total(),
          board.flash().commands().total()};
}

std::string Trace(emu::EmuEngine &engine, const Marks &from, const std::string &report) {
  sim::Board &board = engine.board();
  std::ostringstream out;
  const auto &words = board.dds().words();
  for (auto it = words.Since(from.words); it != words.end(); ++it) {
    out << "dds word 0x" << std::hex << it->word << std::dec << " at " << it->when << "\n";
  }
  const auto &frames = board.display().frames();
  for (auto it = frames.Since(from.frames); it != frames.end(); ++it) {
    out << "frame " << (it->data ? "data " : "command ") << int{it->value} << " at " << it->when
        << "\n";
  }
  const auto &commands = board.flash().commands();
  for (auto it = commands.Since(from.commands); it != commands.end(); ++it) {
    out << "flash command " << it->command << " at 0x" << std::hex << it->address << " data 0x"
        << it->data << std::dec << " refusal " << static_cast<int>(it->refusal) << " at "
        << it->when << "\n";
  }
  out << "runner report:\n" << report << "end of report\n";
  out << "end at " << board.clock().now() << " ticks, " << engine.core().cycles() << " cycles, "
      << engine.core().instructions() << " instructions, " << engine.stats().fiq_count << " FIQs\n";
  for (unsigned r = 0; r < 16; ++r)
    out << "r" << r << " 0x" << std::hex << engine.Register(r) << "\n";
  out << "cpsr 0x" << engine.Cpsr() << std::dec << "\n";
  for (int row = 1; row <= 8; ++row)
    out << "row " << row << " |" << board.display().Row(row) << "|\n";
  std::uint64_t screen = 1469598103934665603ull;  // FNV-1a of every pixel
  for (int y = 0; y < 132; ++y) {
    for (int x = 0; x < 132; ++x) {
      const sim::Rgb p = board.display().pixel(x, y);
      for (std::uint8_t c : {p.r, p.g, p.b}) screen = (screen ^ c) * 1099511628211ull;
    }
  }
  out << "screen hash " << std::hex << screen << std::dec << "\n";
  const std::vector<std::uint8_t> &cells = board.flash().array();
  for (std::uint32_t at = 0xF000; at < cells.size(); at += 2) {
    if (cells[at] != 0xFF || cells[at + 1] != 0xFF) {
      out << "cell 0x" << std::hex << (0x80000 + at) << " 0x" << (cells[at] | cells[at + 1] << 8)
          << std::dec << "\n";
    }
  }
  return out.str();
}

struct Machine {
  explicit Machine(const Options &options, const emu::FirmwareImage &image) {
    sim::BoardOptions board_options;
    board_options.display = options.display;
    board = std::make_unique<sim::Board>(board_options);
    engine = std::make_unique<emu::EmuEngine>(*board, image);
  }
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<emu::EmuEngine> engine;
};

bool SplitHere(Split split, sim::Board &board, sim::Ticks half) {
  switch (split) {
    case Split::kHalf:
      return board.clock().now() >= half;
    case Split::kSweep:
      return board.timer2().running() && board.timer2().timeouts() > 100;
    case Split::kErase:
      return board.flash().busy();
    case Split::kHeld:
      return board.buttons().held() != 0;
  }
  return false;
}

const char *SplitName(Split split) {
  switch (split) {
    case Split::kHalf:
      return "half-way";
    case Split::kSweep:
      return "a running sweep";
    case Split::kErase:
      return "a Flash/EE erase";
    case Split::kHeld:
      return "a held button";
  }
  return "";
}

// The straight run: no stop but the runner's own. Its trace from a moment on is asked once
// that moment is known.
struct StraightRun {
  StraightRun(const Options &options, const emu::FirmwareImage &image,
              const std::vector<runner::Command> &commands)
      : m(options, image) {
    std::ostringstream report;
    runner::ScenarioRunner runner(*m.engine, "scenario", report);
    runner.Run(commands);
    end = m.board->clock().now();
  }
  // The marks at `at` are found by time: the logs keep every entry of a power-up here.
  std::string TraceFrom(sim::Ticks at) {
    Marks marks;
    const auto count = [at](const auto &log) {
      std::uint64_t n = log.first_index();
      for (const auto &e : log) n += e.when < at ? 1 : 0;
      return n;
    };
    marks.words = count(m.board->dds().words());
    marks.frames = count(m.board->display().frames());
    marks.commands = count(m.board->flash().commands());
    return Trace(*m.engine, marks, "");
  }
  Machine m;
  sim::Ticks end = 0;
};

struct SplitRun {
  bool split = false;
  sim::Ticks at = 0;
  int line = 0;  // the line after the wait it split
  sim::Ticks rest = 0;
  std::string report_after;
  std::string trace;
};

// The run that stops at the split, saves the snapshot and goes on to the end.
SplitRun RunSplit(const Options &options, const emu::FirmwareImage &image,
                  const std::vector<runner::Command> &commands, sim::Ticks half,
                  const std::string &snapshot_path) {
  Machine m(options, image);
  std::ostringstream report;
  runner::ScenarioRunner runner(*m.engine, "scenario", report);
  SplitRun run;
  Marks marks;
  constexpr sim::Ticks kStep = sim::TicksFromMillis(1);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const runner::Command &c = commands[i];
    if (run.split || c.kind != runner::CommandKind::kWait) {
      runner.Run({c}, c.line);
      continue;
    }
    // A wait: in steps, until the moment comes.
    const sim::Ticks end = m.board->clock().now() + c.duration;
    while (m.board->clock().now() < end) {
      if (SplitHere(options.split, *m.board, half)) {
        // Inside an erase, a few milliseconds into it rather than at its first tick.
        if (options.split == Split::kErase)
          runner.Advance(std::min(kStep * 5, end - m.board->clock().now()));
        if (m.board->clock().now() >= end || !SplitHere(options.split, *m.board, half)) break;
        std::string error;
        if (!emu::SaveSnapshotFile(*m.engine, snapshot_path, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          std::exit(2);
        }
        run.split = true;
        run.at = m.board->clock().now();
        run.rest = end - run.at;
        run.line = i + 1 < commands.size() ? commands[i + 1].line : c.line + 1;
        marks = MarksNow(*m.board);
        report.str("");
        runner.Advance(run.rest);
        break;
      }
      runner.Advance(std::min(kStep, end - m.board->clock().now()));
    }
  }
  run.report_after = report.str();
  run.trace = Trace(*m.engine, marks, run.report_after);
  return run;
}

int Restore(const Options &options, const emu::FirmwareImage &image,
            const std::vector<runner::Command> &commands) {
  Machine m(options, image);
  std::string error;
  if (!emu::LoadSnapshotFile(*m.engine, options.restore, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const Marks marks = MarksNow(*m.board);
  std::ostringstream report;
  runner::ScenarioRunner runner(*m.engine, "scenario", report);
  runner.Advance(options.rest);
  runner.Run(commands, options.line);
  std::ofstream out(options.out);
  out << Trace(*m.engine, marks, report.str());
  return out ? 0 : 2;
}

// The first line where two traces part, or nothing.
std::optional<std::string> FirstDifference(const std::string &a, const std::string &b,
                                           const char *a_name, const char *b_name) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  for (int n = 1;; ++n) {
    const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
    if (!more_a && !more_b) return std::nullopt;
    if (more_a != more_b || line_a != line_b) {
      return "line " + std::to_string(n) + ": " + a_name + " \"" + (more_a ? line_a : "(end)") +
             "\", " + b_name + " \"" + (more_b ? line_b : "(end)") + "\"";
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: corvane-snapshot-replay --display epson|philips --images DIR "
               "[--split half|sweep|erase|held] FILE\n");
  return 2;
}

int Main(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--display" && has_value) {
      const std::optional<sim::DisplayKind> display = sim::DisplayNamed(argv[++i]);
      if (!display) return Usage();
      options.display = *display;
    } else if (arg == "--images" && has_value) {
      options.images = argv[++i];
    } else if (arg == "--split" && has_value) {
      const std::string v = argv[++i];
      if (v == "half") {
        options.split = Split::kHalf;
      } else if (v == "sweep") {
        options.split = Split::kSweep;
      } else if (v == "erase") {
        options.split = Split::kErase;
      } else if (v == "held") {
        options.split = Split::kHeld;
      } else {
        return Usage();
      }
    } else if (arg == "--restore" && has_value) {
      options.restore = argv[++i];
    } else if (arg == "--out" && has_value) {
      options.out = argv[++i];
    } else if (arg == "--line" && has_value) {
      options.line = std::atoi(argv[++i]);
    } else if (arg == "--rest" && has_value) {
      options.rest = std::strtoull(argv[++i], nullptr, 10);
    } else if (options.file.empty() && !arg.empty() && arg[0] != '-') {
      options.file = arg;
    } else {
      return Usage();
    }
  }
  if (options.file.empty() || options.images.empty()) return Usage();
  const runner::Scenario scenario = runner::LoadScenario(options.file);
  if (!scenario.errors.empty()) {
    std::fprintf(stderr, "%s:%d: %s\n", options.file.c_str(), scenario.errors[0].line,
                 scenario.errors[0].reason.c_str());
    return 2;
  }
  emu::FirmwareImage image;
  std::string error;
  if (!emu::LoadFirmwareImage(emu::ImagePath(options.display, options.images), image, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::vector<runner::Command> commands = FirstPowerUp(scenario);
  if (!options.restore.empty()) return Restore(options, image, commands);

  // The straight run gives the length of the power-up; the split run its half.
  StraightRun straight_run(options, image, commands);
  const std::string snapshot = "corvane-replay-" + std::to_string(getpid()) + ".snap";
  const SplitRun split = RunSplit(options, image, commands, straight_run.end / 2, snapshot);
  if (!split.split) {
    std::printf("%s: no moment of %s inside a wait of its first power-up\n", options.file.c_str(),
                SplitName(options.split));
    return 1;
  }
  std::printf("%s: snapshot at %.6f s (%s), restored in a new process\n", options.file.c_str(),
              sim::SecondsFromTicks(split.at), SplitName(options.split));
  const std::string straight = straight_run.TraceFrom(split.at);

  const std::string out = "corvane-replay-" + std::to_string(getpid()) + ".trace";
  const pid_t child = fork();
  if (child == 0) {
    const std::string display = sim::DisplayMakerName(options.display);
    const std::string line = std::to_string(split.line), rest = std::to_string(split.rest);
    execl("/proc/self/exe", argv[0], "--display", display.c_str(), "--images",
          options.images.c_str(), "--restore", snapshot.c_str(), "--line", line.c_str(), "--rest",
          rest.c_str(), "--out", out.c_str(), options.file.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::remove(snapshot.c_str());
  std::ifstream in(out);
  std::stringstream restored;
  restored << in.rdbuf();
  std::remove(out.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("the restoring process failed (status %d)\n", status);
    return 1;
  }
  int differences = 0;
  // The split run's report after the split is the restored run's (the straight run's whole
  // report is not cut at the moment, so its events and end are compared without it).
  if (const auto d = FirstDifference(split.trace, restored.str(), "split run", "restored")) {
    std::printf("differs: the restored run from the split run, %s\n", d->c_str());
    ++differences;
  }
  const auto without_report = [](const std::string &t) {
    const std::size_t a = t.find("runner report:\n"), b = t.find("end of report\n");
    return a == std::string::npos || b == std::string::npos ? t : t.substr(0, a) + t.substr(b + 14);
  };
  if (const auto d = FirstDifference(without_report(straight), without_report(restored.str()),
                                     "straight run", "restored")) {
    std::printf("differs: the restored run from the straight run, %s\n", d->c_str());
    ++differences;
  }
  if (differences == 0) {
    std::printf("the same after the snapshot: %zu lines of trace\n",
                static_cast<std::size_t>(std::count(straight.begin(), straight.end(), '\n')));
  }
  return differences == 0 ? 0 : 1;
}

}  // namespace
}  // namespace corvane::testing

int main(int argc, char **argv) { return corvane::testing::Main(argc, argv); }
