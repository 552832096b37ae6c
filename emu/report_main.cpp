// corvane-report: size, stack and timing figures of the ARM images, measured on the
// emulated core. One figure a line, `name: value unit`, with its limit where it has one.
//
//   corvane-report [--images DIR] [--scenarios DIR]
//
// The stack and FIQ figures come from running every scenario file on the emulated image of
// the Epson build; the sizes are given for both builds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/gdb/replay_history.h"
#include "emu/snapshot.h"
#include "emu/trace/coverage_recorder.h"
#include "emu/trace/cycle_profiler.h"
#include "platform/aduc7024_registers.h"
#include "platform/flash_cells.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/host/engine_timing.h"
#include "sim/user_input.h"

namespace corvane::emu {
namespace {

constexpr std::uint32_t kSramBase = hw::SRAM.base;
constexpr std::uint32_t kSramSize = hw::SRAM.size;
// The Flash/EE cell pages begin there.
constexpr std::uint32_t kProgramLimit = cells::CELL_PAGES_BASE - hw::FLASH.base;
constexpr std::uint32_t kUserStackTop = 0x11F80;
constexpr std::uint32_t kFiqStackTop = 0x12000;
constexpr std::uint32_t kFiqStackSize = 128;
constexpr std::uint32_t kFiqEntryBytes = 36;       // r0-r7 and lr, pushed by the FIQ entry
constexpr std::uint64_t kTickPeriodCycles = 5100;  // 41.78 MHz / 8192 Hz
constexpr double kBootSeconds = 6.5;

struct TickFigures {
  std::uint64_t count = 0, total = 0, max = 0;
  std::uint64_t spi_total = 0;  // the link's own time for the tick's six bytes, in core cycles
  void Add(std::uint64_t cycles, std::uint64_t spi_cycles) {
    ++count;
    total += cycles;
    max = std::max(max, cycles);
    spi_total += spi_cycles;
  }
  void Merge(const TickFigures &other) {
    count += other.count;
    total += other.total;
    max = std::max(max, other.max);
    spi_total += other.spi_total;
  }
};

constexpr std::uint64_t kTickSpiBits = 6 * 8;  // three 16-bit words to the AD9833

struct ScenarioFigures {
  std::uint32_t lowest_user_sp = kUserStackTop;
  std::uint32_t lowest_fiq_sp = kFiqStackTop - kFiqEntryBytes;
  TickFigures linear, logarithmic;
  int files = 0, failed = 0;

  void Merge(const ScenarioFigures &other) {
    lowest_user_sp = std::min(lowest_user_sp, other.lowest_user_sp);
    lowest_fiq_sp = std::min(lowest_fiq_sp, other.lowest_fiq_sp);
    linear.Merge(other.linear);
    logarithmic.Merge(other.logarithmic);
    files += other.files;
    failed += other.failed;
  }
};

void Figure(const std::string &name, const std::string &value) {
  std::printf("%s: %s\n", name.c_str(), value.c_str());
}

std::string Format(const char *format, double a, double b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void SizeFigures(const FirmwareImage &image, const std::string &build) {
  Figure("flash image (" + build + ")",
         Format("%.0f B of %.0f B", static_cast<double>(image.bin.size()), kProgramLimit));
  const std::uint32_t globals_end = image.Address("corvane_globals_end");
  const double globals = globals_end - kSramBase;
  Figure("RAM globals (" + build + ")", Format("%.0f B of %.0f B", globals, 0x11E80 - kSramBase));
  const double pictures = image.symbols.SizeOf("_ZN7corvane3bmpE") +
                          image.symbols.SizeOf("_ZN7corvane12_GLOBAL__N_1L10FontLookupE");
  Figure("code and constants without splash and font (" + build + ")",
         Format("%.0f B (%.2f KB)", static_cast<double>(image.bin.size()) - pictures,
                (static_cast<double>(image.bin.size()) - pictures) / 1024));
}

// Runs one scenario file on a fresh board and engine, up to its end or first power cycle.
void RunScenario(const FirmwareImage &image, const std::string &path, ScenarioFigures &figures) {
  const runner::Scenario scenario = runner::LoadScenario(path);
  if (!scenario.errors.empty()) return;
  sim::Board board;
  EmuEngine engine(board, image);
  if (!engine.ok()) return;
  const std::uint32_t linearlog = image.Address("_ZN7corvane9linearlogE");
  engine.set_fiq_listener([&](const FiqTick &tick) {
    const bool linear = linearlog != 0 && (engine.ReadBytes(linearlog, 1)[0] & 1) != 0;
    const std::uint64_t spi_cycles =
        (kTickSpiBits * board.spi().bit_ticks()) >> board.clock().clock_divider();
    (linear ? figures.linear : figures.logarithmic).Add(tick.cycles, spi_cycles);
  });
  std::ostringstream report;
  runner::ScenarioRunner runner(engine, path, report);
  runner.Run(scenario.commands);
  // A trap spoils the figures of its scenario: say where, as everywhere the image runs.
  if (const std::optional<std::string> trap = engine.FaultReport()) {
    std::fprintf(stderr, "corvane-report: %s: %s\n", path.c_str(), trap->c_str());
  }
  ++figures.files;
  if (runner.failures() > 0) ++figures.failed;
  const EmuStats &stats = engine.stats();
  if (stats.lowest_user_sp != 0)
    figures.lowest_user_sp = std::min(figures.lowest_user_sp, stats.lowest_user_sp);
  if (stats.lowest_fiq_sp != 0)
    figures.lowest_fiq_sp = std::min(figures.lowest_fiq_sp, stats.lowest_fiq_sp);
}

void StackAndTickFigures(const FirmwareImage &image, const std::string &scenarios) {
  ScenarioFigures figures;
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(scenarios, error)) {
    if (entry.path().extension() == ".scn") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  // Each file on a board and core of its own, so they run side by side.
  std::vector<ScenarioFigures> each(files.size());
  std::vector<std::thread> workers;
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) RunScenario(image, files[i], each[i]);
    });
  }
  for (std::thread &worker : workers) worker.join();
  for (const ScenarioFigures &f : each) figures.Merge(f);

  Figure("scenarios run",
         Format("%.0f files, %.0f with failed expectations", figures.files, figures.failed));
  const std::uint32_t globals_end = image.Address("corvane_globals_end");
  const double user_peak = kUserStackTop - figures.lowest_user_sp;
  Figure("User stack peak", Format("%.0f B of %.0f B", user_peak, kUserStackTop - globals_end));
  const double fiq_peak = kFiqStackTop - kFiqEntryBytes - figures.lowest_fiq_sp;
  Figure("FIQ stack peak", Format("%.0f B of %.0f B", fiq_peak, kFiqStackSize - kFiqEntryBytes));
  const double ram = (globals_end - kSramBase) + user_peak + kFiqStackSize;
  Figure("RAM use (globals, User stack peak, FIQ stack)",
         Format("%.0f B of %.0f B", ram, kSramSize));
  for (const auto &[name, ticks] :
       {std::pair{"linear", &figures.linear}, std::pair{"logarithmic", &figures.logarithmic}}) {
    const std::string prefix = std::string("FIQ tick ") + name;
    if (ticks->count == 0) {
      Figure(prefix, "no ticks seen (no scenario sweeps this way)");
      continue;
    }
    Figure(prefix + " mean",
           Format("%.0f cycles of %.0f cycles", static_cast<double>(ticks->total) / ticks->count,
                  kTickPeriodCycles));
    Figure(prefix + " max", Format("%.0f cycles of %.0f cycles", static_cast<double>(ticks->max),
                                   kTickPeriodCycles));
    Figure(prefix + " ticks measured", Format("%.0f ticks", static_cast<double>(ticks->count)));
    const double mean = static_cast<double>(ticks->total) / ticks->count;
    const double spi = static_cast<double>(ticks->spi_total) / ticks->count;
    Figure(prefix + " beyond the SPI time",
           Format("%.0f cycles (the six bytes themselves: %.0f cycles)", mean - spi, spi));
    Figure(std::string("main loop share during a ") + name + " sweep",
           Format("%.1f %% of the core", 100.0 * (1.0 - mean / kTickPeriodCycles)));
  }
}

// Cycles that one call of a firmware function takes, on a booted image.
std::uint64_t CallCycles(EmuEngine &engine, const FirmwareImage &image, const std::string &function,
                         std::initializer_list<std::uint32_t> args) {
  const std::uint64_t before = engine.stats().cycles;
  const std::uint32_t address = image.Address(function);
  if (address == 0 ||
      !engine.Call(address, args, engine.board().clock().now() + sim::TicksFromSeconds(10))) {
    return 0;
  }
  return engine.stats().cycles - before;
}

// --- the emulator's speed over named windows ---

double WallSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time this thread has had: what a board access costs is the work it takes,
// which wall time on a shared machine overstates by the time the thread waited for a core.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `seconds` of virtual time and prints the speed and what a virtual second holds.
void SpeedWindow(const std::string &name, EmuEngine &engine, double seconds) {
  const EmuStats before = engine.stats();
  const auto start = std::chrono::steady_clock::now();
  engine.RunFor(sim::TicksFromSeconds(seconds));
  const double wall = WallSecondsSince(start);
  const EmuStats &after = engine.stats();
  Figure("emulator speed (" + name + ")",
         Format("%.1f virtual s per wall s over %.0f virtual s", seconds / wall, seconds));
  const double instructions = static_cast<double>(after.instructions - before.instructions);
  const double accesses =
      static_cast<double>(after.peripheral_accesses - before.peripheral_accesses);
  const double fiqs = static_cast<double>(after.fiq_count - before.fiq_count);
  char text[160];
  std::snprintf(text, sizeof text,
                "%.2f million instructions, %.2f million board accesses, %.0f FIQs",
                instructions / seconds / 1e6, accesses / seconds / 1e6, fiqs / seconds);
  Figure(name + ", one virtual second", text);
  Figure(name + ", wall time an instruction",
         Format("%.2f ns, the board's share included", wall / instructions * 1e9));
}

// The commands of a scenario file up to (and with) its first line holding `marker`.
std::vector<runner::Command> CommandsUpTo(const std::string &path, const std::string &marker) {
  std::ifstream in(path);
  std::string text, line;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.find(marker) != std::string::npos) break;
  }
  return runner::ParseScenario(text).commands;
}

void SpeedFigures(const FirmwareImage &image, const std::string &scenarios,
                  bool main_screen_only = false) {
  {
    // The steady main screen: from 1 s after it appears, for 20 virtual seconds.
    sim::Board board;
    EmuEngine engine(board, image);
    const sim::Ticks shown = sim::RunToSteadyMainScreen(engine);
    if (shown == 0) {
      Figure("emulator speed (steady main screen)", "the main screen did not appear");
    } else {
      Figure("main screen appears", Format("at %.2f virtual s", sim::SecondsFromTicks(shown)));
      SpeedWindow("steady main screen", engine, 20);
    }
  }
  if (main_screen_only) return;
  for (const auto &[name, file] : {std::pair{"running linear sweep", "sweep_linear.scn"},
                                   std::pair{"running logarithmic sweep", "sweep_log.scn"}}) {
    sim::Board board;
    EmuEngine engine(board, image);
    std::ostringstream sink;
    runner::ScenarioRunner runner(engine, file, sink);
    runner.Run(CommandsUpTo(scenarios + "/" + file, "sweep run"));
    SpeedWindow(name, engine, 10);
  }
}

// What recording coverage and profiling cost: the same window of virtual time run plainly,
// with the coverage recorder and with the cycle profiler recording, each on an engine of its
// own brought to the window's start the same way (untimed), against the bounds (2 and 3
// times the plain run's wall time). The fastest of three runs of each counts.
void TracingCostFigures(const FirmwareImage &image, const std::string &scenarios) {
  enum class Tracer { kNone, kCoverage, kProfile };
  struct Window {
    const char *name;
    const char *scenario;  // run up to its line with "sweep run" first; none: the main screen
    double seconds;
  };
  const auto wall_seconds = [&](const Window &w, Tracer tracer) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      sim::Board board;
      EmuEngine engine(board, image);
      if (w.scenario == nullptr) {
        sim::RunToSteadyMainScreen(engine);
      } else {
        std::ostringstream sink;
        runner::ScenarioRunner runner(engine, w.scenario, sink);
        runner.Run(CommandsUpTo(scenarios + "/" + w.scenario, "sweep run"));
      }
      trace::CoverageRecorder coverage(image);
      trace::CycleProfiler profiler(image);
      if (tracer == Tracer::kCoverage) engine.set_trace(&coverage);
      if (tracer == Tracer::kProfile) {
        engine.set_trace(&profiler);
        profiler.Start(engine.stats().cycles, engine.stats().instructions);
      }
      const auto start = std::chrono::steady_clock::now();
      engine.RunFor(sim::TicksFromSeconds(w.seconds));
      if (tracer == Tracer::kCoverage) coverage.data();  // its last counts added up
      if (tracer == Tracer::kProfile)
        profiler.Stop(engine.stats().cycles, engine.stats().instructions);
      best = std::min(best, WallSecondsSince(start));
      engine.set_trace(nullptr);
    }
    return best;
  };
  for (const Window &w : {Window{"steady main screen", nullptr, 10},
                          Window{"running linear sweep", "sweep_linear.scn", 5},
                          Window{"running logarithmic sweep", "sweep_log.scn", 5}}) {
    const double plain = wall_seconds(w, Tracer::kNone);
    const double coverage = wall_seconds(w, Tracer::kCoverage);
    const double profile = wall_seconds(w, Tracer::kProfile);
    char text[200];
    std::snprintf(text, sizeof text, "%.2f x the plain run (bound 2 x): %.3f s against %.3f s",
                  coverage / plain, coverage, plain);
    Figure(std::string("coverage cost (") + w.name + ")", text);
    std::snprintf(text, sizeof text, "%.2f x the plain run (bound 3 x): %.3f s against %.3f s",
                  profile / plain, profile, plain);
    Figure(std::string("profile cost (") + w.name + ")", text);
  }
}

// What one board access costs: the register reads and writes the main loop and a sweep
// make most (ADCSTA, the GPIO port of the display link, SPISTA), timed on a board alone (in
// the thread's processor time, as every board cost below).
void BoardCostFigures() {
  sim::Board board;
  constexpr int kAccesses = 2000000;
  struct Access {
    const char *name;
    std::uint32_t address;
    bool write;
  };
  for (const Access &a : {Access{"ADCSTA read", hw::ADCSTA_ADDR, false},
                          Access{"GP4DAT write", hw::GP4DAT_ADDR, true},
                          Access{"SPISTA read", hw::SPISTA_ADDR, false}}) {
    const double start = ThreadCpuSeconds();
    std::uint32_t sum = 0;
    for (int i = 0; i < kAccesses; ++i) {
      board.clock().AdvanceCycles(8);
      if (a.write) {
        board.Write(a.address, (i & 1) ? 0x00FF0000u : 0x00FE0000u, 4);
      } else {
        sum += board.Read(a.address, 4);
      }
    }
    const double ns = (ThreadCpuSeconds() - start) / kAccesses * 1e9;
    asm volatile("" : : "r"(sum));  // the reads stay
    Figure(std::string("board access cost (") + a.name + ")", Format("%.1f ns", ns));
  }
}

// The board as the steady main screen has it: the AD9833 at 1 kHz sine on the direct path,
// the ADC converting, the display link idle with its pins as outputs.
void SetUpMainScreenBoard(sim::Board &board) {
  board.Write(hw::GP1CON_ADDR, 0x22220000, 4);  // the SPI pins
  board.Write(hw::SPICON_ADDR, 0x10CB, 4);      // master, enabled
  for (const std::uint16_t word : {0x2100, 0x4000 | 3579, 0x4000, 0x2000}) {
    for (const std::uint32_t byte : {std::uint32_t{word} >> 8, std::uint32_t{word} & 0xFFu}) {
      board.Write(hw::SPITX_ADDR, byte, 4);
      board.clock().AdvanceTo(board.spi().busy_until());
    }
  }
  board.Write(hw::GP1DAT_ADDR, 0x04040000, 4);  // P1.2 high, the direct path
  board.Write(hw::GP0DAT_ADDR, 0x30300000, 4);  // the link's CLK and CS, high
  board.Write(hw::GP3DAT_ADDR, 0x30300000, 4);  // its DATA and RST, high
  board.Write(hw::ADCCP_ADDR, 0, 4);            // channel 0
  board.Write(hw::ADCCON_ADDR, 0x4A4, 4);       // continuous conversions
}

// The accesses of the steady main screen: a pass of the main loop reads GP4DAT, ADCSTA and
// ADCDAT (a new sample each time, about 115 core cycles apart); the display's redraw toggles
// the link's pins through GPxSET and GPxCLR (here its clock, chip select high).
void MainScreenAccessCosts() {
  // The time of one pass of `pass` (given the board and the pass number) on a fresh main-
  // screen board, over a million passes; what the passes read is kept, so the reads stay.
  const auto nanoseconds_a_pass = [](auto pass) {
    constexpr int kPasses = 1000000;
    sim::Board board;
    SetUpMainScreenBoard(board);
    const double start = ThreadCpuSeconds();
    std::uint32_t sum = 0;
    for (int i = 0; i < kPasses; ++i) sum += pass(board, i);
    const double ns = (ThreadCpuSeconds() - start) / kPasses * 1e9;
    asm volatile("" : : "r"(sum));
    return ns;
  };
  const double main_loop = nanoseconds_a_pass([](sim::Board &board, int) {
    board.clock().AdvanceCycles(115);
    return board.Read(hw::GP4DAT_ADDR, 4) + board.Read(hw::ADCSTA_ADDR, 4) +
           board.Read(hw::ADCDAT_ADDR, 4);
  });
  Figure("board access cost (main-loop pass: GP4DAT, ADCSTA, ADCDAT of a 1 kHz sine)",
         Format("%.1f ns a pass, %.1f ns an access", main_loop, main_loop / 3));
  const double sample = nanoseconds_a_pass([](sim::Board &board, int) {
    board.clock().AdvanceCycles(115);
    return board.Read(hw::ADCDAT_ADDR, 4);
  });
  Figure("board access cost (ADCDAT read, a new sample of a 1 kHz sine)",
         Format("%.1f ns", sample));
  const double clock = nanoseconds_a_pass([](sim::Board &board, int i) {
    board.clock().AdvanceCycles(8);
    board.Write((i & 1) ? hw::GP0SET_ADDR : hw::GP0CLR_ADDR, 0x00100000, 4);
    return 0u;
  });
  Figure("board access cost (GP0SET and GP0CLR write, the display link's clock)",
         Format("%.1f ns", clock));
}

// The steady main screen's own accesses: a quarter of a virtual second of them recorded from
// the image (1 s after the main screen appears), then made again on a board set up as the
// main screen has it, at their times, without the core: what the board costs of that window.
void MainScreenStreamCosts(const FirmwareImage &image) {
  struct Access {
    std::uint32_t address;
    std::uint32_t value;
    sim::Ticks after;  // since the access of the same kind before
  };
  std::vector<Access> reads, writes;
  {
    sim::Board board;
    EmuEngine engine(board, image);
    if (sim::RunToSteadyMainScreen(engine) == 0) return;
    sim::Ticks last_read = board.clock().now(), last_write = last_read;
    board.set_access_observer([&](const sim::BusAccess &a) {
      sim::Ticks &last = a.write ? last_write : last_read;
      (a.write ? writes : reads).push_back({a.address, a.value, a.when - last});
      last = a.when;
    });
    engine.RunFor(sim::TicksFromSeconds(0.25));
  }
  // Reads and writes apart, each on a board of its own with the clock moving as it moved; the
  // fastest of a few replays counts (one is a few milliseconds, easily interrupted).
  constexpr int kReplays = 5;
  double ns[2] = {1e300, 1e300};
  std::uint32_t sum = 0;
  for (int replay = 0; replay < kReplays; ++replay) {
    for (const bool write : {false, true}) {
      sim::Board board;
      SetUpMainScreenBoard(board);
      const double start = ThreadCpuSeconds();
      for (const Access &a : write ? writes : reads) {
        board.clock().AdvanceTo(board.clock().now() + a.after);
        if (write) {
          board.Write(a.address, a.value, 4);
        } else {
          sum += board.Read(a.address, 4);
        }
      }
      ns[write] = std::min(ns[write], (ThreadCpuSeconds() - start) * 1e9);
    }
  }
  asm volatile("" : : "r"(sum));
  Figure("board access cost (the steady main screen's own accesses, replayed)",
         Format("%.1f ns a read, %.1f ns a write", ns[0] / static_cast<double>(reads.size()),
                ns[1] / static_cast<double>(writes.size())) +
             Format(", %.1f ms of a virtual second", (ns[0] + ns[1]) / 0.25 / 1e6));
}

void BootAndTimingFigures(const FirmwareImage &image) {
  sim::Board board;
  EmuEngine engine(board, image);
  if (!engine.ok()) {
    Figure("boot", engine.error());
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  engine.RunUntil(sim::TicksFromSeconds(kBootSeconds));
  if (const std::optional<std::string> trap = engine.FaultReport()) Figure("boot trap", *trap);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figure("boot wall time", Format("%.3f s for %.1f s of virtual time", wall, kBootSeconds));
  Figure("emulator speed (boot)", Format("%.1f virtual s per wall s", kBootSeconds / wall));
  const EmuStats &stats = engine.stats();
  Figure("boot instructions",
         Format("%.0f executed, %.0f of them in fast-forwarded busy-wait passes",
                static_cast<double>(stats.instructions), 3.0 * stats.fast_forwarded_passes));
  Figure("boot display frames",
         Format("%.0f frames", static_cast<double>(board.display().frames().size())));
  Figure("boot peripheral accesses",
         Format("%.0f accesses", static_cast<double>(stats.peripheral_accesses)));

  // The calls below are made from the main screen, a second after the boot.
  engine.RunFor(sim::TicksFromSeconds(1));
  const double mhz =
      static_cast<double>(sim::kMasterHz) / (1u << board.clock().clock_divider()) / 1e6;
  const double frame =
      static_cast<double>(CallCycles(engine, image, "_ZN7corvane12WriteLcdDataEh", {0x55}));
  Figure("display frame (WriteLcdData)", Format("%.0f cycles (%.2f us)", frame, frame / mhz));
  const double clear = static_cast<double>(CallCycles(engine, image, "_ZN7corvane8LcdClearEv", {}));
  Figure("LcdClear", Format("%.0f cycles (%.2f ms)", clear, clear / mhz / 1000));
  // Whole operations over their frames: seven window frames and 17424 pixels for the clear,
  // two more for the splash's display off and on, seven and 128 for a character.
  constexpr double kPanelFrames = 7 + 132 * 132;
  Figure("display frame in LcdClear", Format("%.1f cycles", clear / kPanelFrames));
  const double splash =
      static_cast<double>(CallCycles(engine, image, "_ZN7corvane18LCDWrite130x130bmpEv", {}));
  Figure("LCDWrite130x130bmp", Format("%.0f cycles (%.2f ms)", splash, splash / mhz / 1000));
  Figure("display frame in LCDWrite130x130bmp", Format("%.1f cycles", splash / (kPanelFrames + 2)));
  const double character = static_cast<double>(
      CallCycles(engine, image, "_ZN7corvane6LcdChrENS_11LcdFontSizeEh", {1, 'A'}));
  Figure("LcdChr (normal size)",
         Format("%.0f cycles, %.1f cycles a frame", character, character / (7 + 128)));
  for (int usec : {1, 1000, 200000}) {
    const double us = static_cast<double>(CallCycles(engine, image, "_ZN7corvane5DelayEi",
                                                     {static_cast<std::uint32_t>(usec)})) /
                      mhz;
    Figure("Delay(" + std::to_string(usec) + ")",
           Format("%.2f us (%+.2f %%)", us, (us - usec) / usec * 100));
  }
}

// What corvane-host-timing-<driver> (built beside this tool in sim/, it runs the host-built
// firmware of one display build) prints with `options`; `tool` says where it was looked for.
std::string HostTimingTool(sim::DisplayKind display, const std::string &options,
                           std::string &tool) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string driver = sim::DisplayModuleName(display);
  tool = (self.parent_path().parent_path() / "sim" / ("corvane-host-timing-" + driver)).string();
  std::string text;
  if (FILE *pipe = popen(("'" + tool + "' " + options).c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
    pclose(pipe);
  }
  return text;
}

// The host engine's speed on the steady main screen (the shipped build), as it measures it.
void HostSpeedFigures() {
  std::string tool;
  const std::string text = HostTimingTool(sim::kShippedDisplay, "--speed", tool);
  if (text.empty()) {
    Figure("host engine speed (steady main screen)", "no figure (" + tool + ")");
  } else {
    std::fputs(text.c_str(), stdout);
  }
}

// The host engine's firmware timing beside the image's, for one display build: the host
// figures come from corvane-host-timing-<driver>, built beside this tool in sim/.
void TimingFidelityFigures(const FirmwareImage &image, sim::DisplayKind display,
                           const std::string &build) {
  constexpr double kBand = 15;
  sim::BoardOptions options;
  options.display = display;
  sim::Board board(options);
  EmuEngine engine(board, image);
  const std::vector<sim::TimingFigure> emulated = sim::MeasureFirmwareTiming(engine);

  std::string tool;
  const std::vector<sim::TimingFigure> host =
      sim::ParseTimingFigures(HostTimingTool(display, "", tool));
  for (std::size_t i = 0; i < emulated.size(); ++i) {
    const sim::TimingFigure &a = emulated[i];
    std::string line = Format("%.3f", a.value) + " " + a.unit + " image, ";
    if (i < host.size() && host[i].name == a.name && a.value > 0) {
      const double drift = (host[i].value - a.value) / a.value * 100;
      line += Format("%.3f", host[i].value) + " " + host[i].unit + " host (" +
              Format("%+.1f %%, band %.0f %%)", drift, kBand);
    } else {
      line += "no host figure (" + tool + ")";
    }
    Figure("timing, host against image (" + build + "), " + a.name, line);
  }
}

// The coverage of the firmware by the scenario files on both display builds, per folder, as
// corvane-coverage (built beside this tool) gives it.
void CoverageFigures(const std::string &scenarios) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(scenarios, error)) {
    if (entry.path().extension() == ".scn") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string tool = (self.parent_path() / "corvane-coverage").string();
  std::vector<std::string> args = {tool, "--display", "both"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its output through a pipe, without a shell: the paths are the caller's.
  int pipe_ends[2];
  std::string text;
  std::fflush(nullptr);
  if (files.empty() || pipe(pipe_ends) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  char chunk[512];
  for (ssize_t n; pid > 0 && (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  std::istringstream lines(text);
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "coverage ";
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t colon = line.find(": ");
    Figure("coverage by the scenario files, " + line.substr(prefix.size(), colon - prefix.size()),
           line.substr(colon + 2));
    any = true;
  }
  if (!any) Figure("coverage by the scenario files", "no figure (" + tool + ")");
}

// A history of `seconds` of the steady main screen, kept as the GDB server keeps it (a look
// at the inputs every millisecond of virtual time, a snapshot every interval).
void RunWithHistory(EmuEngine &engine, gdb::ReplayHistory &history, double seconds) {
  const sim::Ticks end = engine.board().clock().now() + sim::TicksFromSeconds(seconds);
  while (engine.board().clock().now() < end) {
    history.BeforeRun(0);
    engine.RunUntil(std::min(end, engine.board().clock().now() + sim::TicksFromMillis(1)));
    history.AfterRun();
  }
}

// What snapshots cost: their size, taking and restoring one (in memory and as a file), and
// going back with reverse execution through 10 and 60 virtual seconds of history.
void SnapshotFigures(const FirmwareImage &image) {
  sim::Board board;
  EmuEngine engine(board, image);
  if (sim::RunToSteadyMainScreen(engine) == 0) {
    Figure("snapshot", "the main screen did not appear");
    return;
  }
  constexpr int kRounds = 50;
  Snapshot snapshot;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) snapshot = TakeSnapshot(engine);
  const double take = WallSecondsSince(start) / kRounds;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) RestoreSnapshot(engine, snapshot);
  const double restore = WallSecondsSince(start) / kRounds;
  const std::string path = "/tmp/corvane-report-" + std::to_string(getpid()) + ".snap";
  std::string error;
  constexpr int kFileRounds = 10;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFileRounds; ++i) SaveSnapshotFile(engine, path, error);
  const double save_file = WallSecondsSince(start) / kFileRounds;
  bool loaded = true;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFileRounds; ++i) loaded = LoadSnapshotFile(engine, path, error) && loaded;
  const double load_file = WallSecondsSince(start) / kFileRounds;
  std::remove(path.c_str());
  Figure("snapshot size",
         Format("%.0f bytes (%.0f KB), the display RAM and the Flash/EE array most",
                static_cast<double>(snapshot.state.size()),
                static_cast<double>(snapshot.state.size()) / 1024));
  Figure("snapshot in memory",
         Format("taken in %.3f ms, restored in %.3f ms", take * 1e3, restore * 1e3));
  Figure("snapshot file", loaded ? Format("written in %.2f ms, read and restored in %.2f ms",
                                          save_file * 1e3, load_file * 1e3)
                                 : "not read back: " + error);

  for (const double seconds : {10.0, 60.0}) {
    sim::Board history_board;
    EmuEngine history_engine(history_board, image);
    sim::RunToSteadyMainScreen(history_engine);
    gdb::ReplayHistory history(history_engine);
    start = std::chrono::steady_clock::now();
    RunWithHistory(history_engine, history, seconds);
    const double kept = WallSecondsSince(start);
    const std::string span = Format("%.0f virtual s of history", seconds);
    Figure("reverse execution's history, " + Format("%.0f virtual s", seconds),
           Format("%.0f snapshots, %.1f MB", static_cast<double>(history.keyframes()),
                  static_cast<double>(history.bytes()) / (1 << 20)) +
               Format(" (bound %.0f MB); kept while running in %.2f wall s",
                      static_cast<double>(gdb::ReplayHistory::kMemoryBound >> 20), kept));
    constexpr int kSteps = 5;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) history.StepBack(history_board.clock().now());
    Figure("reverse-stepi, " + span, Format("%.1f ms", WallSecondsSince(start) / kSteps * 1e3));
    // A breakpoint on code the steady main screen never runs: back through all of it.
    history_engine.core().AddBreakpoint(image.Address("_ZN7corvane20RestoreFactoryValuesEv"));
    start = std::chrono::steady_clock::now();
    const bool hit = history.ReverseContinue().has_value();
    Figure("reverse-continue through all " + span,
           Format("%.2f wall s", WallSecondsSince(start)) + (hit ? ", a hit on the way" : ""));
  }
}

int Main(int argc, char **argv) {
  std::string images = DefaultImageDirectory();
  std::string scenarios = std::string(CORVANE_SOURCE_DIR) + "/scenarios";
  // "speed": the emulator's speed windows alone, "main-screen" its first (for profiling),
  // "tracing" what coverage and profiles cost, "snapshots" what snapshots and going back in
  // time cost, "board" what the board's accesses cost.
  std::string only;
  constexpr const char *kUsage =
      "usage: corvane report [--images DIR] [--scenarios DIR] "
      "[--only speed|main-screen|tracing|snapshots|board]\n";
  const auto usage = [&] {
    std::fputs(kUsage, stderr);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option != "--help" && option != "-h") continue;
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Prints the figures of the firmware and the bench: the images' sizes, the boot's and\n"
        "the drawing's timing, the emulator's speed, the board's cost per access, the timing\n"
        "of the host build beside the image's, stack depths, and what tracing and coverage\n"
        "cost. Every figure is measured when asked, on virtual time where it can be.\n"
        "\n"
        "  --images DIR     the firmware images (default: the ARM build's)\n"
        "  --scenarios DIR  the scenarios timed (default: scenarios/)\n"
        "  --only speed     the emulator's speed windows and the host engine's speed only\n"
        "  --only main-screen   the first speed window alone (for profiling)\n"
        "  --only tracing   what coverage and profiles cost\n"
        "  --only board     what the board's accesses cost, without the core\n"
        "  --help           this text\n",
        stdout);
    return 0;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--images") {
      images = argv[i + 1];
    } else if (option == "--scenarios") {
      scenarios = argv[i + 1];
    } else if (option == "--only" &&
               (std::string(argv[i + 1]) == "speed" || std::string(argv[i + 1]) == "main-screen" ||
                std::string(argv[i + 1]) == "tracing" || std::string(argv[i + 1]) == "snapshots" ||
                std::string(argv[i + 1]) == "board")) {
      only = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0) {
    return usage();
  }
  // Every display build's image; the figures of one build are the shipped build's.
  std::vector<FirmwareImage> built(sim::DisplayBuilds().size());
  std::string error;
  for (const sim::DisplayBuild &build : sim::DisplayBuilds()) {
    if (!LoadFirmwareImage(ImagePath(build.kind, images),
                           built[static_cast<std::size_t>(build.kind)], error)) {
      std::fprintf(stderr, "corvane-report: %s\n", error.c_str());
      return 1;
    }
  }
  const FirmwareImage &shipped = built[static_cast<std::size_t>(sim::kShippedDisplay)];
  if (only == "tracing") {
    TracingCostFigures(shipped, scenarios);
    return 0;
  }
  if (only == "snapshots") {
    SnapshotFigures(shipped);
    return 0;
  }
  if (only == "board") {
    BoardCostFigures();
    MainScreenAccessCosts();
    MainScreenStreamCosts(shipped);
    return 0;
  }
  if (!only.empty()) {
    SpeedFigures(shipped, scenarios, only == "main-screen");
    if (only == "speed") HostSpeedFigures();
    return 0;
  }
  for (const sim::DisplayBuild &build : sim::DisplayBuilds()) {
    SizeFigures(built[static_cast<std::size_t>(build.kind)], build.maker);
  }
  BootAndTimingFigures(shipped);
  SpeedFigures(shipped, scenarios);
  HostSpeedFigures();
  BoardCostFigures();
  MainScreenAccessCosts();
  MainScreenStreamCosts(shipped);
  for (const sim::DisplayBuild &build : sim::DisplayBuilds()) {
    TimingFidelityFigures(built[static_cast<std::size_t>(build.kind)], build.kind, build.maker);
  }
  StackAndTickFigures(shipped, scenarios);
  TracingCostFigures(shipped, scenarios);
  CoverageFigures(scenarios);
  SnapshotFigures(shipped);
  return 0;
}

}  // namespace
}  // namespace corvane::emu

int main(int argc, char **argv) { return corvane::emu::Main(argc, argv); }
