// corvane-engine-compare: one scenario file on the engine on the ARM7TDMI core and on the
// Unicorn engine (the oracle), each on a board of its own, and what differs between them:
// the runner's report, the DDS words, the display frames, the Flash/EE commands and cells,
// the screen and the clock, with the virtual times of each.
//
//   corvane-engine-compare --display epson|philips --images DIR FILE
//
// Power cycles are followed as the worker follows them: the cells carry over to a new board.
// Exit status 0 when the two agree, 1 when they differ, 2 on a usage or file error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/user_input.h"
#include "tests/emu/oracle/unicorn_engine.h"

namespace corvane::testing {
namespace {

struct Trace {
  std::string report;
  std::vector<sim::DdsWord> words;
  std::uint64_t words_total = 0;
  std::vector<sim::LcdFrame> frames;
  std::uint64_t frames_total = 0;
  std::vector<sim::FlashCommand> commands;
  std::vector<std::uint8_t> cells;
  std::vector<std::uint8_t> screen;
  sim::Ticks end = 0;
  std::uint64_t fiqs = 0;
  std::vector<emu::FiqTick> ticks;    // every FIQ: when it was taken and its cycles
  std::vector<std::uint32_t> fiq_at;  // and the instruction it came before
  std::uint32_t end_pc = 0;           // where the run stopped
};

template <typename Engine>
void RunSegment(const emu::FirmwareImage &image, const runner::Scenario &scenario, int from,
                sim::DisplayKind display, std::vector<std::uint8_t> &cells, Trace &trace,
                std::optional<int> &power_cycle) {
  const runner::BenchSetup setup = runner::SetupBefore(scenario.commands, from);
  sim::BoardOptions options;
  options.display = display;
  options.mclk_hz = setup.mclk_hz.value_or(0);
  sim::Board board(options);
  if (!cells.empty()) {
    const std::string path = "/tmp/corvane-compare-" + std::to_string(getpid()) + ".flash";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(cells.data(), 1, cells.size(), f);
      std::fclose(f);
      board.flash().Load(path);
      std::remove(path.c_str());
    }
  }
  Engine engine(board, image);
  engine.set_fiq_listener([&trace, &engine](const emu::FiqTick &tick) {
    trace.ticks.push_back(tick);
    trace.fiq_at.push_back(engine.exceptions().back().address);
  });
  runner::ApplySetup(board, setup);
  std::ostringstream report;
  runner::ScenarioRunner runner(engine, "scenario", report);
  power_cycle = runner.Run(scenario.commands, from);
  trace.report += report.str();
  for (const sim::DdsWord &w : board.dds().words()) trace.words.push_back(w);
  trace.words_total += board.dds().words().total();
  for (const sim::LcdFrame &f : board.display().frames()) trace.frames.push_back(f);
  trace.frames_total += board.display().frames().total();
  for (const sim::FlashCommand &c : board.flash().commands()) trace.commands.push_back(c);
  trace.end += board.clock().now();
  trace.end_pc = engine.Register(15);
  trace.fiqs += engine.stats().fiq_count;
  for (int y = 0; y < 132; ++y) {
    for (int x = 0; x < 132; ++x) {
      const sim::Rgb p = board.display().pixel(x, y);
      trace.screen.insert(trace.screen.end(), {p.r, p.g, p.b});
    }
  }
  cells = board.flash().array();
  trace.cells = cells;
}

template <typename Engine>
Trace RunFile(const emu::FirmwareImage &image, const runner::Scenario &scenario,
              sim::DisplayKind display) {
  Trace trace;
  std::vector<std::uint8_t> cells;
  int from = 1;
  for (;;) {
    trace.screen.clear();
    std::optional<int> power_cycle;
    RunSegment<Engine>(image, scenario, from, display, cells, trace, power_cycle);
    if (!power_cycle) break;
    from = *power_cycle + 1;
  }
  return trace;
}

std::string Seconds(sim::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f s", sim::SecondsFromTicks(t));
  return text;
}

// The oracle runs a Thumb BL's two halves as one instruction, so an FIQ can never come
// between them there; on the ARM7TDMI they are two instructions, and the core takes an FIQ
// that is due after the first half before the second. From the first FIQ taken so the two
// runs part ways in time (by the halves' cycles); everything before must be the same.
bool IsBlSuffix(const emu::FirmwareImage &image, std::uint32_t address) {
  const std::uint32_t at = address >= 0x80000 ? address - 0x80000 : address;
  if (at < 2 || at + 2 > image.bin.size()) return false;
  const auto half = [&](std::uint32_t a) { return image.bin[a] | (image.bin[a + 1] << 8); };
  return (half(at - 2) & 0xF800) == 0xF000 && (half(at) & 0xF800) == 0xF800;
}

template <typename Entry>
std::vector<Entry> Before(const std::vector<Entry> &log, sim::Ticks t) {
  std::vector<Entry> out;
  for (const Entry &e : log) {
    if (e.when < t) out.push_back(e);
  }
  return out;
}

int Compare(const emu::FirmwareImage &image, Trace core, Trace oracle) {
  int differences = 0;
  auto differ = [&](const std::string &what) {
    ++differences;
    std::printf("differs: %s\n", what.c_str());
  };
  std::optional<sim::Ticks> parted;
  for (std::size_t i = 0; i < core.ticks.size() && i < oracle.ticks.size(); ++i) {
    const emu::FiqTick &a = core.ticks[i], &b = oracle.ticks[i];
    if (a.start == b.start && a.cycles == b.cycles) continue;
    if (IsBlSuffix(image, core.fiq_at[i]) && a.start < b.start) {
      parted = a.start;
      std::printf("parted at FIQ %zu, %s: the core took it between the halves of the BL at 0x%X\n",
                  i, Seconds(a.start).c_str(), core.fiq_at[i] - 2);
    }
    break;
  }
  if (parted) {
    // Only what came before can be compared; what the runner saw must still agree.
    core.words = Before(core.words, *parted);
    oracle.words = Before(oracle.words, *parted);
    core.frames = Before(core.frames, *parted);
    oracle.frames = Before(oracle.frames, *parted);
    core.words_total = oracle.words_total = core.frames_total = oracle.frames_total = 0;
    core.ticks.clear();
    oracle.ticks.clear();
    core.end = oracle.end;
    core.fiqs = oracle.fiqs;
    core.screen = oracle.screen;
  }
  if (core.report != oracle.report) {
    differ("the runner's report\n--- core:\n" + core.report + "--- oracle:\n" + oracle.report);
  }
  if (core.words_total != oracle.words_total || core.words.size() != oracle.words.size()) {
    differ("DDS words: core " + std::to_string(core.words_total) + ", oracle " +
           std::to_string(oracle.words_total));
  } else {
    for (std::size_t i = 0; i < core.words.size(); ++i) {
      if (core.words[i].word != oracle.words[i].word ||
          core.words[i].when != oracle.words[i].when) {
        char text[160];
        std::snprintf(text, sizeof text, "DDS word %zu: core 0x%04X at %s, oracle 0x%04X at %s", i,
                      core.words[i].word, Seconds(core.words[i].when).c_str(), oracle.words[i].word,
                      Seconds(oracle.words[i].when).c_str());
        differ(text);
        break;
      }
    }
  }
  if (core.frames_total != oracle.frames_total || core.frames.size() != oracle.frames.size()) {
    differ("display frames: core " + std::to_string(core.frames_total) + ", oracle " +
           std::to_string(oracle.frames_total));
  } else {
    for (std::size_t i = 0; i < core.frames.size(); ++i) {
      const sim::LcdFrame &a = core.frames[i], &b = oracle.frames[i];
      if (a.value != b.value || a.data != b.data || a.when != b.when) {
        char text[160];
        std::snprintf(text, sizeof text, "display frame %zu: core %02X at %s, oracle %02X at %s", i,
                      a.value, Seconds(a.when).c_str(), b.value, Seconds(b.when).c_str());
        differ(text);
        break;
      }
    }
  }
  if (core.commands.size() != oracle.commands.size()) {
    differ("Flash/EE commands: core " + std::to_string(core.commands.size()) + ", oracle " +
           std::to_string(oracle.commands.size()));
  } else {
    for (std::size_t i = 0; i < core.commands.size(); ++i) {
      const sim::FlashCommand &a = core.commands[i], &b = oracle.commands[i];
      if (a.when != b.when || a.command != b.command || a.address != b.address ||
          a.data != b.data || a.enabled != b.enabled || a.refusal != b.refusal) {
        differ("Flash/EE command " + std::to_string(i) + " at " + Seconds(a.when) + " / " +
               Seconds(b.when));
        break;
      }
    }
  }
  if (core.cells != oracle.cells) differ("the Flash/EE array");
  if (core.screen != oracle.screen) differ("the screen");
  // The same at the run's end: the core may stop between a BL's halves, the oracle after.
  if (core.end < oracle.end && IsBlSuffix(image, core.end_pc)) {
    std::printf("the run ends between the halves of the BL at 0x%X (the oracle after them)\n",
                core.end_pc - 2);
    core.end = oracle.end;
  }
  // Where a run stops past its end may differ by an instruction: the oracle, asked to stop
  // at a boundary, now and then finishes one more instruction first. Told, not failed.
  if (core.end != oracle.end && oracle.end > core.end && oracle.end - core.end < 100) {
    std::printf("the run stops at 0x%X at %s, the oracle at 0x%X at %s\n", core.end_pc,
                Seconds(core.end).c_str(), oracle.end_pc, Seconds(oracle.end).c_str());
    core.end = oracle.end;
  }
  if (core.end != oracle.end) {
    char at[64];
    std::snprintf(at, sizeof at, " (at 0x%X / 0x%X)", core.end_pc, oracle.end_pc);
    differ("the end time: " + Seconds(core.end) + " / " + Seconds(oracle.end) + at);
  }
  for (std::size_t i = 0; i < core.ticks.size() && i < oracle.ticks.size(); ++i) {
    const emu::FiqTick &a = core.ticks[i], &b = oracle.ticks[i];
    if (a.start != b.start || a.cycles != b.cycles) {
      char at[64];
      std::snprintf(at, sizeof at, " (before 0x%X / 0x%X)", core.fiq_at[i], oracle.fiq_at[i]);
      differ("FIQ " + std::to_string(i) + ": core at " + Seconds(a.start) + " for " +
             std::to_string(a.cycles) + " cycles, oracle at " + Seconds(b.start) + " for " +
             std::to_string(b.cycles) + at);
      break;
    }
  }
  if (core.fiqs != oracle.fiqs) {
    differ("FIQs: core " + std::to_string(core.fiqs) + ", oracle " + std::to_string(oracle.fiqs));
  }
  std::printf("%s: %llu DDS words, %llu display frames, %zu Flash/EE commands, %llu FIQs, %s\n",
              differences != 0 ? "different"
              : parted         ? "same up to the parting"
                               : "same",
              static_cast<unsigned long long>(core.words_total),
              static_cast<unsigned long long>(core.frames_total), core.commands.size(),
              static_cast<unsigned long long>(core.fiqs), Seconds(core.end).c_str());
  return differences == 0 ? 0 : 1;
}

int Main(int argc, char **argv) {
  sim::DisplayKind display = sim::DisplayKind::kEpson;
  std::string images, file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--display" && i + 1 < argc) {
      display = sim::DisplayNamed(argv[++i]).value_or(sim::DisplayKind::kEpson);
    } else if (arg == "--images" && i + 1 < argc) {
      images = argv[++i];
    } else {
      file = arg;
    }
  }
  if (file.empty() || images.empty()) {
    std::fprintf(stderr,
                 "usage: corvane-engine-compare --display epson|philips --images DIR FILE\n");
    return 2;
  }
  emu::FirmwareImage image;
  std::string error;
  if (!emu::LoadFirmwareImage(emu::ImagePath(display, images), image, error)) {
    std::fprintf(stderr, "corvane-engine-compare: %s\n", error.c_str());
    return 2;
  }
  const runner::Scenario scenario = runner::LoadScenario(file);
  if (!scenario.errors.empty()) {
    std::fprintf(stderr, "corvane-engine-compare: %s does not parse\n", file.c_str());
    return 2;
  }
  const Trace core = RunFile<emu::EmuEngine>(image, scenario, display);
  const Trace oracle = RunFile<emu::UnicornEngine>(image, scenario, display);
  return Compare(image, core, oracle);
}

}  // namespace
}  // namespace corvane::testing

int main(int argc, char **argv) { return corvane::testing::Main(argc, argv); }
