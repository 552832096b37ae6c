// A scenario worker on the host engine, built once per display build: the firmware linked
// in is the one of the build CORVANE_DISPLAY_BUILD names (app/CMakeLists.txt).
#include "runner/scenario_runner.h"
#include "sim/host/host_engine.h"
// Last: the firmware's header defines register and cell macros.
#include "app/main.h"

namespace {

constexpr corvane::sim::DisplayKind kBuild = corvane::sim::DisplayKind::CORVANE_DISPLAY_BUILD;

std::unique_ptr<corvane::sim::Engine> MakeHostEngine(corvane::sim::Board &board, std::string &) {
  return std::make_unique<corvane::sim::HostEngine>(
      board, corvane::sim::HostFirmware{&corvane::C_Entry, &corvane::FiqHandler});
}

}  // namespace

int main(int argc, char **argv) {
  return corvane::runner::RunScenarioWorker(argc, argv, {"host", kBuild, &MakeHostEngine});
}
