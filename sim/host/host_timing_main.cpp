// corvane-host-timing-<display>: the firmware timing figures (sim/host/engine_timing.h) of the
// host-built firmware of one display build, one a line, for the report to set beside the
// emulated image's.
//
//   corvane-host-timing-<display> [--speed]
//
// --speed: instead, the host engine's speed on the steady main screen (from 1 s after it
// appears, for 20 virtual seconds, as the report times the emulated image), in virtual
// seconds per wall second, and the board accesses of one virtual second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/host/engine_timing.h"
#include "sim/host/host_engine.h"
// Last: the firmware's header defines register and cell macros.
#include "app/main.h"

namespace {

int SteadyMainScreenSpeed(corvane::sim::HostEngine &engine) {
  namespace sim = corvane::sim;
  constexpr double kWindowSeconds = 20;
  const char *name = "host engine speed (steady main screen)";
  if (sim::RunToSteadyMainScreen(engine) == 0) {
    std::printf("%s: the main screen did not appear\n", name);
    return 1;
  }
  const std::uint64_t accesses = engine.accesses();
  const auto start = std::chrono::steady_clock::now();
  engine.RunFor(sim::TicksFromSeconds(kWindowSeconds));
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %.1f virtual s per wall s over %.0f virtual s\n", name, kWindowSeconds / wall,
              kWindowSeconds);
  std::printf("host engine, steady main screen, one virtual second: %.2f million board accesses\n",
              static_cast<double>(engine.accesses() - accesses) / kWindowSeconds / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  corvane::sim::BoardOptions options;
  options.display = corvane::sim::DisplayKind::CORVANE_DISPLAY_BUILD;  // the firmware linked in
  corvane::sim::Board board(options);
  corvane::sim::HostEngine engine(board, {&corvane::C_Entry, &corvane::FiqHandler});
  if (argc > 1 && std::strcmp(argv[1], "--speed") == 0) return SteadyMainScreenSpeed(engine);
  const std::string text =
      corvane::sim::FormatTimingFigures(corvane::sim::MeasureFirmwareTiming(engine));
  std::fputs(text.c_str(), stdout);
  return 0;
}
