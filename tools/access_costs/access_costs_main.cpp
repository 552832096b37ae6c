// corvane-access-costs-<display>: measures what the emulated image spends between register
// accesses, by access site, over one scenario file.
//
//   corvane-access-costs-velisca SCENARIO OUT
//
// The scenario runs first on the emulated image of this display build, recording every
// access of the core with its time, the FIQ's entries and returns, and where each run
// stopped; then on the host-built firmware linked in here, whose engine takes every time
// from that trace, so both make the same accesses, and records the cost of each pair of
// access sites (sim/host/access_timing.h). OUT gets one line a pair: from, to, spun, the sum in
// sixteenths of a cycle, the count. access_costs.py runs this over every scenario and both
// builds and writes the tables. Lines after a power-cycle are not run.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/host/host_engine.h"
// Last: the firmware's header defines register and cell macros.
#include "app/main.h"

namespace corvane::tools::access_costs {
namespace {

// The display build of the host-built firmware linked in (app/CMakeLists.txt names it).
constexpr sim::DisplayKind kBuild = sim::DisplayKind::CORVANE_DISPLAY_BUILD;

// The emulated image, noting where each of its runs ends.
class RecordingEngine : public sim::Engine {
 public:
  RecordingEngine(emu::EmuEngine &engine, std::vector<sim::ReplayEvent> &trace)
      : engine_(engine), trace_(trace) {}
  sim::Board &board() override { return engine_.board(); }
  void RunUntil(sim::Ticks t) override {
    if (board().clock().now() >= t) return;
    running_ = true;
    engine_.RunUntil(t);
    running_ = false;
    trace_.push_back({sim::ReplayEvent::Kind::kStop, board().clock().now()});
  }
  bool running() const { return running_; }

 private:
  emu::EmuEngine &engine_;
  std::vector<sim::ReplayEvent> &trace_;
  bool running_ = false;
};

int Main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SCENARIO OUT\n", argv[0]);
    return 2;
  }
  const runner::Scenario scenario = runner::LoadScenario(argv[1]);
  if (!scenario.errors.empty()) {
    std::fprintf(stderr, "%s: malformed scenario\n", argv[1]);
    return 2;
  }
  sim::BoardOptions options;
  options.display = kBuild;

  std::vector<sim::ReplayEvent> trace;
  {
    emu::FirmwareImage image;
    std::string error;
    if (!emu::LoadFirmwareImage(emu::ImagePath(kBuild, emu::DefaultImageDirectory()), image,
                                error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    sim::Board board(options);
    emu::EmuEngine emu(board, image);
    if (!emu.ok()) {
      std::fprintf(stderr, "%s\n", emu.error().c_str());
      return 1;
    }
    RecordingEngine recorder(emu, trace);
    std::uint64_t exceptions_seen = 0;
    board.set_access_observer([&](const sim::BusAccess &access) {
      if (!recorder.running()) return;  // the runner's own reads
      if (emu.exception_count() > exceptions_seen) {
        // The engine keeps the latest few; between two accesses there is at most one.
        const std::vector<emu::ExceptionRecord> latest = emu.exceptions();
        const std::uint64_t fresh = emu.exception_count() - exceptions_seen;
        for (std::size_t i = latest.size() - std::min<std::size_t>(fresh, latest.size());
             i < latest.size(); ++i) {
          if (latest[i].exception == emu::Exception::kFiq) {
            trace.push_back({sim::ReplayEvent::Kind::kFiqEntry, latest[i].when});
          }
        }
        exceptions_seen = emu.exception_count();
      }
      trace.push_back({sim::ReplayEvent::Kind::kAccess, access.when, access.address, access.write});
    });
    emu.set_fiq_listener([&](const emu::FiqTick &tick) {
      trace.push_back({sim::ReplayEvent::Kind::kFiqReturn,
                       tick.start + board.clock().CyclesToTicks(tick.cycles)});
    });
    std::ostringstream report;
    runner::ScenarioRunner runner(recorder, argv[1], report);
    runner.Run(scenario.commands);
    board.set_access_observer(nullptr);
  }

  sim::Board board(options);
  sim::HostEngine host(board, {&C_Entry, &FiqHandler});
  const std::size_t events = trace.size();
  const std::vector<sim::ReplayEvent> copy = trace;
  host.Replay(std::move(trace));
  std::ostringstream report;
  runner::ScenarioRunner runner(host, argv[1], report);
  runner.Run(scenario.commands);
  if (host.replay_divergence() >= 0 &&
      static_cast<std::size_t>(host.replay_divergence()) < events) {
    std::fprintf(stderr, "%s: the host run left the image's trace at event %ld of %zu\n", argv[1],
                 host.replay_divergence(), events);
    for (long i = std::max(0L, host.replay_divergence() - 12); i <= host.replay_divergence(); ++i) {
      const sim::ReplayEvent &e = copy[static_cast<std::size_t>(i)];
      std::fprintf(stderr, "  %ld: kind %d at %.7f 0x%08X %s\n", i, static_cast<int>(e.kind),
                   sim::SecondsFromTicks(e.when), e.address, e.write ? "w" : "r");
    }
    const sim::ReplayEvent &m = host.replay_mismatch();
    std::fprintf(stderr, "  host: at %.7f 0x%08X %s\n", sim::SecondsFromTicks(m.when), m.address,
                 m.write ? "w" : "r");
  }
  std::ofstream out(argv[2]);
  host.timing().WriteRecorded(out);
  return out ? 0 : 1;
}

}  // namespace
}  // namespace corvane::tools::access_costs

int main(int argc, char **argv) { return corvane::tools::access_costs::Main(argc, argv); }
