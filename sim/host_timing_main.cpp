// corvane-host-timing-<display>: the firmware timing figures (sim/engine_timing.h) of the
// host-built firmware of one display build, one a line, for the report to set beside the
// emulated image's.
#include <cstdio>

#include "sim/engine_timing.h"
#include "sim/host_engine.h"
// Last: the firmware's header defines register and cell macros.
#include "app/main.h"

int main() {
  corvane::sim::BoardOptions options;
#ifdef CORVANE_DISPLAY_ORMIDAN
  options.display = corvane::sim::DisplayKind::kPhilips;
#endif
  corvane::sim::Board board(options);
  corvane::sim::HostEngine engine(board, {&corvane::C_Entry, &corvane::FiqHandler});
  const std::string text =
      corvane::sim::FormatTimingFigures(corvane::sim::MeasureFirmwareTiming(engine));
  std::fputs(text.c_str(), stdout);
  return 0;
}
