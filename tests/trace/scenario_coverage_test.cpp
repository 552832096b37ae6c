// The coverage of the real image by scenario files, mapped to its source lines: what the
// boot runs and what it leaves to the calibration scenarios, code that no run reaches, and
// the core's trace adding up to what the core counted.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "emu/emu_engine.h"
#include "emu/trace/coverage_recorder.h"
#include "emu/trace/debug_info.h"
#include "emu/trace/line_coverage.h"
#include "runner/scenario_runner.h"

namespace corvane::emu::trace {
namespace {

const std::string kSource = CORVANE_SOURCE_DIR;

const FirmwareImage &Image() {
  static const FirmwareImage image = [] {
    FirmwareImage loaded;
    std::string error;
    EXPECT_TRUE(LoadFirmwareImage(ImagePath(sim::DisplayKind::kEpson, CORVANE_ARM_IMAGES_DIR),
                                  loaded, error))
        << error;
    return loaded;
  }();
  return image;
}

const DebugInfo &Debug() {
  static const DebugInfo debug = [] {
    DebugInfo loaded;
    std::string error;
    const std::string bin = ImagePath(sim::DisplayKind::kEpson, CORVANE_ARM_IMAGES_DIR);
    EXPECT_TRUE(loaded.Load(bin.substr(0, bin.size() - 4) + ".elf", error)) << error;
    return loaded;
  }();
  return debug;
}

// The scenario files (up to a power cycle, if any) on the image, their coverage added up.
LineCoverage Cover(const std::vector<std::string> &names) {
  CoverageData total;
  for (const std::string &name : names) {
    const std::string path = kSource + "/scenarios/" + name;
    const runner::Scenario scenario = runner::LoadScenario(path);
    EXPECT_TRUE(scenario.errors.empty()) << path;
    sim::Board board;
    EmuEngine engine(board, Image());
    CoverageRecorder recorder(Image());
    engine.set_trace(&recorder);
    std::ostringstream report;
    runner::ScenarioRunner runner(engine, path, report);
    runner.Run(scenario.commands);
    EXPECT_EQ(runner.failures(), 0) << report.str();
    total.Merge(recorder.data());
  }
  LineCoverage coverage;
  coverage.Add(Debug(), Image().bin, total);
  return coverage;
}

const FileCoverage &File(const LineCoverage &coverage, const std::string &relative) {
  static const FileCoverage none;
  const auto found = coverage.files().find(kSource + "/" + relative);
  EXPECT_NE(found, coverage.files().end()) << "no coverage of " << relative;
  return found == coverage.files().end() ? none : found->second;
}

std::uint64_t Entered(const LineCoverage &coverage, const std::string &file,
                      const std::string &function) {
  const auto &functions = File(coverage, file).functions;
  for (const auto &[name, place] : functions) {
    if (name.find(function) != std::string::npos) return place.second;
  }
  ADD_FAILURE() << "no function " << function << " in " << file;
  return 0;
}

// The line of `file` that holds `text`.
int LineOf(const std::string &file, const std::string &text) {
  std::ifstream in(kSource + "/" + file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  ADD_FAILURE() << "no line '" << text << "' in " << file;
  return 0;
}

TEST(ScenarioCoverage, BootCoversPowerUpAndLeavesCalibrationToItsScenario) {
  const LineCoverage boot = Cover({"boot.scn"});
  for (const char *function : {"Initialization", "CountPowerUp", "ShowBootScreen"}) {
    EXPECT_GT(Entered(boot, "app/power_up.cpp", function), 0u) << function;
  }
  for (const char *function : {"CalibrateVoltage", "ReadingsSound", "AdjustContrast"}) {
    EXPECT_EQ(Entered(boot, "app/calibration.cpp", function), 0u) << function;
  }
  // Every line of the procedures has code in the image, and none ran.
  const FileCoverage &calibration = File(boot, "app/calibration.cpp");
  EXPECT_GT(calibration.lines.size(), 20u);
  for (const auto &[line, count] : calibration.lines) {
    EXPECT_EQ(count, 0u) << "app/calibration.cpp:" << line;
  }

  const LineCoverage calibrated = Cover({"boot.scn", "calibrate_voltage.scn"});
  EXPECT_GT(Entered(calibrated, "app/calibration.cpp", "CalibrateVoltage"), 0u);
  EXPECT_GT(Entered(calibrated, "app/calibration.cpp", "ReadingsSound"), 0u);
  EXPECT_EQ(Entered(calibrated, "app/calibration.cpp", "AdjustContrast"), 0u);
  const int scale_check = LineOf("app/calibration.cpp", "bool ReadingsSound(");
  unsigned ran = 0;
  for (const auto &[line, count] : File(calibrated, "app/calibration.cpp").lines) {
    if (count > 0) ++ran;
  }
  EXPECT_GT(ran, 10u);
  EXPECT_GT(File(calibrated, "app/calibration.cpp").lines.count(scale_check + 1), 0u);

  // The branches of the calibration's checks went both ways or one, never neither.
  CoverageTotals totals;
  totals.Add(File(calibrated, "app/calibration.cpp"));
  EXPECT_GT(totals.branches_hit, 0u);
  EXPECT_LT(totals.branches_hit, totals.branches);
}

TEST(ScenarioCoverage, UnreachableCodeStaysUncoveredAndLinesWithoutCodeAreNotCounted) {
  const LineCoverage coverage =
      Cover({"boot.scn", "modes.scn", "set_frequency.scn", "calibrate_voltage.scn"});
  const FileCoverage &startup = File(coverage, "startup/init.S");
  // The fault traps run only when the firmware faults, which no scenario does.
  for (const char *trap : {"mrs     sp, spsr", "mov     sp, #2", "mov     sp, #1"}) {
    const int line = LineOf("startup/init.S", trap);
    ASSERT_EQ(startup.lines.count(line), 1u) << trap;
    EXPECT_EQ(startup.lines.at(line), 0u) << trap;
  }
  // The reset handler runs once per power-up, its stack clearing loop once per word.
  EXPECT_EQ(startup.lines.at(LineOf("startup/init.S", "mov     r0, #STACK_AREA_TOP")), 4u);
  EXPECT_EQ(startup.lines.at(LineOf("startup/init.S", "str     r2, [r0, #-4]!")), 4u * 96);
  // Comments, labels and directives have no code: not there, so not missed.
  for (const char *text : {"@ Start-up module", "reset_handler:", ".ltorg"}) {
    EXPECT_EQ(startup.lines.count(LineOf("startup/init.S", text)), 0u) << text;
  }
  // Nor has a header's declaration.
  const auto header = coverage.files().find(kSource + "/app/main.h");
  if (header != coverage.files().end()) {
    EXPECT_EQ(header->second.lines.count(LineOf("app/main.h", "void SetMode(void);")), 0u);
  }
}

// The core's runs in the trace, one after the other, hold every instruction and every cycle
// the core counted: the trace is continuous, whatever path (blocks, single instructions, the
// FIQ) the core took.
class Continuity : public core::TraceSink {
 public:
  void Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
           std::uint64_t cycles, std::uint64_t instructions) override {
    if (expected_ != ~0u && first != expected_) ++gaps;
    expected_ = next;
    EXPECT_GE(cycles, last_cycles);
    EXPECT_GE(instructions - last_instructions, count);
    run_instructions += count;
    last_cycles = cycles;
    last_instructions = instructions;
    (void)thumb;
  }
  void Entered(core::Trap trap, std::uint32_t, std::uint32_t vector,
               std::uint64_t cycles) override {
    if (trap == core::Trap::kFiq) ++fiqs;
    expected_ = vector;
    last_cycles = cycles;
  }
  std::uint64_t last_cycles = 0, last_instructions = 0, run_instructions = 0;
  unsigned gaps = 0, fiqs = 0;

 private:
  std::uint32_t expected_ = ~0u;
};

TEST(CoreTrace, RunsAddUpToTheCoresCountsThroughASweep) {
  sim::Board board;
  EmuEngine engine(board, Image());
  Continuity trace;
  engine.set_trace(&trace);
  const std::string path = kSource + "/scenarios/sweep_linear.scn";
  std::ostringstream report;
  runner::ScenarioRunner runner(engine, path, report);
  runner.Run(runner::LoadScenario(path).commands);
  EXPECT_EQ(runner.failures(), 0) << report.str();
  const EmuStats &stats = engine.stats();
  EXPECT_EQ(trace.gaps, 0u);
  EXPECT_EQ(trace.last_cycles, stats.cycles);
  EXPECT_EQ(trace.last_instructions, stats.instructions);
  EXPECT_GT(trace.fiqs, 1000u);
  EXPECT_EQ(trace.fiqs, stats.fiq_count + ((engine.Cpsr() & 0x1F) == 0x11 ? 1 : 0));
  // The skipped busy-wait passes are the only instructions outside the runs: three each in
  // Delay's loop and in the status polls, more in the sweep screen's wait for a button.
  EXPECT_EQ(stats.instructions - trace.run_instructions, stats.fast_forwarded_instructions);
  EXPECT_GT(stats.fast_forwarded_instructions, stats.fast_forwarded_passes * 3);

  // Without the trace the core runs its own loop again, and the image the same way.
  engine.set_trace(nullptr);
  const std::uint64_t before = trace.last_cycles;
  engine.RunFor(sim::TicksFromMillis(50));
  EXPECT_EQ(trace.last_cycles, before);
}

}  // namespace
}  // namespace corvane::emu::trace
