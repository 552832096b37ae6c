// corvane-soak: the emulated image for a long stretch of virtual time, and what that costs
// in memory. Nothing a model keeps may grow with virtual time, so the process's resident
// memory must stay within the figure printed as the bound.
//
//   corvane-soak [--screen main|sweep] [--seconds N] [--display epson|philips] [--image BIN]
//
// main: the boot, then the idle main screen (readout redraws, measurement). sweep: the boot,
// then the sweep screen's default sweep running (8192 FIQ ticks a second, two AD9833 words
// each). A line every tenth of the run: virtual time, resident memory, and the logs' fill.
// Exit 0 within the bound, 1 above it, 2 when it cannot run.
//
// The bound is the resident memory once the screen is up plus the full size of every log at
// its capacity plus a margin for the allocator: the logs may fill, nothing else may grow. A
// leak of a few bytes per FIQ tick crosses it within minutes of a sweep.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/user_input.h"

namespace corvane::emu {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kMarginBytes = 16 * kMegabyte;

constexpr const char *kMainPrologue = "wait 7s\nexpect row 4 \"  Measurements  \"\n";
// The sweep screen's defaults (100 Hz to 100 kHz, 100 ms, log); Set on each field, and Set
// on the type starts it.
constexpr const char *kSweepPrologue =
    "wait 7s\npress sweep\nwait 600ms\n"
    "press set 50ms\nwait 350ms\npress set 50ms\nwait 350ms\n"
    "press set 50ms\nwait 350ms\npress set 50ms\nwait 350ms\n"
    "expect row 2 \"   sweep run    \"\n";

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages_total = 0, pages_resident = 0;
  if (!(statm >> pages_total >> pages_resident)) return 0;
  return pages_resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// What the board's logs hold at their capacity.
double LogCapacityBytes() {
  return sim::DisplayPanel::kFrameLogCapacity * sizeof(sim::LcdFrame) +
         sim::DisplayPanel::kUnknownLogCapacity * sizeof(sim::LcdFrame) +
         sim::SpiMaster::kByteLogCapacity * sizeof(sim::SpiByte) +
         sim::Ad9833::kWordLogCapacity * sizeof(sim::DdsWord) +
         sim::Board::kFaultLogCapacity * sizeof(sim::BusFault) +
         sim::FlashEe::kCommandLogCapacity * sizeof(sim::FlashCommand);
}

struct SoakOptions {
  bool sweep = false;
  double seconds = 600;
  sim::DisplayKind display = sim::kShippedDisplay;
  std::string image;
};

constexpr const char *kUsage =
    "usage: corvane soak [--screen main|sweep] [--seconds N] [--display {displays}]\n"
    "                    [--image BIN]\n";

constexpr const char *kHelp =
    "\n"
    "The emulated image for a long stretch of virtual time, and what that costs in memory:\n"
    "nothing a model keeps may grow with virtual time.\n"
    "\n"
    "  --screen main|sweep      the idle main screen after the boot (default), or the sweep\n"
    "                           screen's default sweep running\n"
    "  --seconds N              virtual seconds to run, 1 to 100000 (default 600)\n"
    "  --display {displays}  the display build (default {shipped})\n"
    "  --image BIN              the firmware image (default: the one the build made)\n"
    "  --help                   this text\n"
    "\n"
    "A line every tenth of the run: virtual time, resident memory and the logs' fill. Exit\n"
    "status 0 within the bound (the memory once the screen is up, every log full, and a margin\n"
    "for the allocator), 1 above it, 2 when it cannot run.\n";

// False with the usage printed for bad options; `help` set for --help.
bool Parse(int argc, char **argv, SoakOptions &options, bool &help) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    if (arg != "--screen" && arg != "--seconds" && arg != "--display" && arg != "--image") {
      std::fprintf(stderr, "corvane-soak: unknown option '%s' (--help lists them)\n%s", arg.c_str(),
                   sim::WithDisplayNames(kUsage).c_str());
      return false;
    }
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) {
      std::fprintf(stderr, "corvane-soak: %s needs a value\n", arg.c_str());
      return false;
    }
    ++i;
    if (arg == "--screen" &&
        (std::strcmp(value, "main") == 0 || std::strcmp(value, "sweep") == 0)) {
      options.sweep = std::strcmp(value, "sweep") == 0;
    } else if (arg == "--seconds") {
      char *end = nullptr;
      options.seconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(options.seconds >= 1 && options.seconds <= 1e5)) {
        std::fprintf(stderr, "corvane-soak: --seconds is 1 to 100000, not '%s'\n", value);
        return false;
      }
    } else if (arg == "--display" && sim::DisplayNamed(value)) {
      options.display = *sim::DisplayNamed(value);
    } else if (arg == "--image") {
      options.image = value;
    } else {
      std::fprintf(stderr, "corvane-soak: %s takes %s, not '%s'\n", arg.c_str(),
                   arg == "--screen" ? "main or sweep" : sim::DisplayNames().c_str(), value);
      return false;
    }
  }
  return true;
}

void Line(const char *what, sim::Board &b, const EmuEngine &engine, double rss) {
  std::printf(
      "%-8s %8.1f s  resident %7.1f MB  frames %zu/%zu  spi %zu/%zu  dds %zu/%zu"
      "  faults %llu  exceptions %zu\n",
      what, b.clock().seconds(), rss / kMegabyte, b.display().frames().size(),
      b.display().frames().capacity(), b.spi().bytes().size(), b.spi().bytes().capacity(),
      b.dds().words().size(), b.dds().words().capacity(),
      static_cast<unsigned long long>(b.faults().total()), engine.exceptions().size());
  std::fflush(stdout);
}

int Soak(const SoakOptions &options) {
  FirmwareImage image;
  std::string error;
  const std::string path =
      options.image.empty() ? ImagePath(options.display, DefaultImageDirectory()) : options.image;
  if (!LoadFirmwareImage(path, image, error)) {
    std::fprintf(stderr, "corvane-soak: %s\n", error.c_str());
    return 2;
  }
  sim::BoardOptions board_options;
  board_options.display = options.display;
  sim::Board board(board_options);
  EmuEngine engine(board, image);
  if (!engine.ok()) {
    std::fprintf(stderr, "corvane-soak: %s\n", engine.error().c_str());
    return 2;
  }

  std::printf("soak: %s, %s screen, %.0f s of virtual time\n", path.c_str(),
              options.sweep ? "sweep" : "main", options.seconds);
  const runner::Scenario prologue =
      runner::ParseScenario(options.sweep ? kSweepPrologue : kMainPrologue);
  std::ostringstream report;
  runner::ScenarioRunner runner(engine, "prologue", report);
  runner.Run(prologue.commands);
  if (runner.failures() > 0) {
    std::fprintf(stderr, "corvane-soak: the %s screen did not come up:\n%s",
                 options.sweep ? "sweep" : "main", report.str().c_str());
    return 2;
  }
  const double start_rss = ResidentBytes();
  const double bound = start_rss + LogCapacityBytes() + kMarginBytes;
  Line("start", board, engine, start_rss);

  const sim::Ticks start = board.clock().now();
  const sim::Ticks span = sim::TicksFromSeconds(options.seconds);
  double peak = 0;
  for (int tenth = 1; tenth <= 10; ++tenth) {
    engine.RunUntil(start + span * tenth / 10);
    const double rss = ResidentBytes();
    peak = std::max(peak, rss);
    Line("run", board, engine, rss);
  }
  const double end = ResidentBytes();
  std::printf(
      "resident memory: %.1f MB at the end, %.1f MB at most; bound %.1f MB "
      "(at the start + %.1f MB of logs at capacity + %.0f MB margin)\n",
      end / kMegabyte, peak / kMegabyte, bound / kMegabyte, LogCapacityBytes() / kMegabyte,
      kMarginBytes / kMegabyte);
  if (peak > bound) {
    std::printf("FAIL: resident memory grew past the bound\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace corvane::emu

int main(int argc, char **argv) {
  corvane::emu::SoakOptions options;
  bool help = false;
  if (!corvane::emu::Parse(argc, argv, options, help)) return 2;
  if (help) {
    std::fputs(corvane::sim::WithDisplayNames(corvane::emu::kUsage).c_str(), stdout);
    std::fputs(corvane::sim::WithDisplayNames(corvane::emu::kHelp).c_str(), stdout);
    return 0;
  }
  return corvane::emu::Soak(options);
}
