// The bench with the host-built firmware linked in: one executable per display build, since
// both builds define the same firmware symbols.
#include <cstdio>
#include <memory>

#include "app/main.h"
#include "bench/bench_run.h"
#include "sim/host/host_engine.h"

namespace {

// The display build of the firmware linked in (app/CMakeLists.txt names it).
constexpr corvane::sim::DisplayKind kBuild = corvane::sim::DisplayKind::CORVANE_DISPLAY_BUILD;

}  // namespace

int main(int argc, char **argv) {
  using namespace corvane;
  int status = 0;
  const auto options = bench::OptionsOfCommandLine(argc, argv, &status);
  if (!options) return status;
  if (options->display != kBuild) {
    std::fprintf(stderr, "corvane: this executable runs the %s build only\n",
                 sim::DisplayModuleName(kBuild));
    return 2;
  }
  panel::EngineChoice choice;
  choice.label =
      options->emulator_missing ? "host build (the emulator is not built yet)" : "host build";
  choice.make = [](sim::Board &board, std::string *) -> std::unique_ptr<sim::Engine> {
    return std::make_unique<sim::HostEngine>(board, sim::HostFirmware{&C_Entry, &FiqHandler});
  };
  return bench::RunBench(*options, choice);
}
