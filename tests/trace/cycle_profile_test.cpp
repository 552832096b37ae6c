// The cycle profile of the real image against the engine's own figures: a lone call of
// WriteLcdData (the report's display frame), the FIQ tick's mean during a sweep, and every
// cycle and instruction of a window in exactly one function.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "emu/emu_engine.h"
#include "emu/trace/cycle_profiler.h"
#include "emu/trace/debug_info.h"
#include "emu/trace/profile_output.h"
#include "emu/trace/profile_window.h"
#include "runner/scenario_runner.h"

namespace corvane::emu::trace {
namespace {

const std::string kSource = CORVANE_SOURCE_DIR;

FirmwareImage Image() {
  FirmwareImage image;
  std::string error;
  EXPECT_TRUE(
      LoadFirmwareImage(ImagePath(sim::DisplayKind::kEpson, CORVANE_ARM_IMAGES_DIR), image, error))
      << error;
  return image;
}

const FunctionProfile *Find(const std::vector<FunctionProfile> &functions,
                            const std::string &name) {
  for (const FunctionProfile &f : functions) {
    if (ShortName(f.name) == name) return &f;
  }
  ADD_FAILURE() << "no " << name << " in the profile";
  return nullptr;
}

// Every cycle and instruction of the window is one function's own, and one call path's.
void ExpectEverythingCounted(const CycleProfiler &profile, std::uint64_t cycles,
                             std::uint64_t instructions) {
  EXPECT_EQ(profile.window_cycles(), cycles);
  EXPECT_EQ(profile.window_instructions(), instructions);
  std::uint64_t self = 0, self_instructions = 0;
  for (const FunctionProfile &f : ProfileByFunction(profile)) {
    self += f.self_cycles;
    self_instructions += f.self_instructions;
  }
  EXPECT_EQ(self, cycles);
  EXPECT_EQ(self_instructions, instructions);
  std::uint64_t on_paths = 0;
  for (const ProfiledStack &s : profile.stacks()) on_paths += s.cycles;
  EXPECT_EQ(on_paths, cycles);
  std::ostringstream folded;
  WriteFoldedStacks(folded, profile);
  std::istringstream lines(folded.str());
  std::uint64_t folded_cycles = 0;
  for (std::string line; std::getline(lines, line);) {
    folded_cycles += std::stoull(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(folded_cycles, cycles);
}

TEST(CycleProfile, ALoneWriteLcdDataIsTheReportsDisplayFrame) {
  const FirmwareImage image = Image();
  sim::Board board;
  EmuEngine engine(board, image);
  // As the report measures it: on the main screen, a second after the boot.
  engine.RunUntil(sim::TicksFromSeconds(7.5));
  CycleProfiler profiler(image);
  engine.set_trace(&profiler);
  const EmuStats before = engine.stats();
  profiler.Start(before.cycles, before.instructions);
  ASSERT_TRUE(engine.Call(image.Address("_ZN7corvane12WriteLcdDataEh"), {0x55},
                          board.clock().now() + sim::TicksFromSeconds(1)));
  const EmuStats after = engine.stats();
  profiler.Stop(after.cycles, after.instructions);
  const std::uint64_t frame = after.cycles - before.cycles;
  EXPECT_GT(frame, 50u);

  const std::vector<FunctionProfile> functions = ProfileByFunction(profiler);
  const FunctionProfile *write = Find(functions, "corvane::WriteLcdData");
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->entries, 1u);
  EXPECT_EQ(write->inclusive_cycles, frame);
  ExpectEverythingCounted(profiler, frame, after.instructions - before.instructions);
}

// A scenario's commands up to its line that starts the sweep (as the report takes them).
std::vector<runner::Command> UpToTheSweep(const std::string &path) {
  std::ifstream in(path);
  std::string text, line;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.find("sweep run") != std::string::npos) break;
  }
  return runner::ParseScenario(text).commands;
}

TEST(CycleProfile, TheFiqIsACallFromWhereItStruckAndItsMeanIsTheTicks) {
  const FirmwareImage image = Image();
  sim::Board board;
  EmuEngine engine(board, image);
  CycleProfiler profiler(image);
  const std::string path = kSource + "/scenarios/sweep_linear.scn";
  std::ostringstream report;
  runner::ScenarioRunner runner(engine, path, report);
  runner.Run(UpToTheSweep(path));
  engine.RunFor(sim::TicksFromSeconds(1));  // the sweep under way
  ASSERT_GT(engine.stats().fiq_count, 1000u) << "no sweep runs";

  engine.set_trace(&profiler);
  std::uint64_t ticks = 0, tick_cycles = 0;
  engine.set_fiq_listener([&](const FiqTick &tick) {
    ++ticks;
    tick_cycles += tick.cycles;
  });
  // The window starts and ends between ticks, so that it holds whole ones.
  const auto between_ticks = [&] {
    while ((engine.Cpsr() & kModeMask) == kModeFiq) engine.RunFor(sim::TicksFromMicros(1));
  };
  between_ticks();
  ticks = tick_cycles = 0;
  const EmuStats before = engine.stats();
  profiler.Start(before.cycles, before.instructions);
  engine.RunFor(sim::TicksFromSeconds(0.25));
  between_ticks();
  const EmuStats after = engine.stats();
  profiler.Stop(after.cycles, after.instructions);
  engine.set_trace(nullptr);

  ASSERT_GT(ticks, 1000u);
  const std::vector<FunctionProfile> functions = ProfileByFunction(profiler);
  const FunctionProfile *entry = Find(functions, "fiq_entry");
  const FunctionProfile *handler = Find(functions, "FiqHandler");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(entry->entries, ticks);
  EXPECT_EQ(handler->entries, ticks);
  EXPECT_EQ(entry->inclusive_cycles, tick_cycles);
  EXPECT_DOUBLE_EQ(static_cast<double>(entry->inclusive_cycles) / entry->entries,
                   static_cast<double>(tick_cycles) / ticks);
  // Each tick is a call into the entry from code of the main context, never from itself.
  std::uint64_t calls_in = 0;
  const std::uint32_t fiq_entry = entry->function;
  for (const ProfiledCall &call : profiler.calls()) {
    if (call.callee != fiq_entry) continue;
    calls_in += call.count;
    EXPECT_NE(call.caller, fiq_entry);
    EXPECT_EQ(profiler.FunctionAt(call.site), call.caller);
  }
  EXPECT_EQ(calls_in, ticks);
  ExpectEverythingCounted(profiler, after.cycles - before.cycles,
                          after.instructions - before.instructions);
}

TEST(CycleProfile, AWindowOfAScenarioHoldsEveryCycleOfIt) {
  const FirmwareImage image = Image();
  sim::Board board;
  EmuEngine engine(board, image);
  CycleProfiler profiler(image);
  const std::string path = kSource + "/scenarios/calibrate_voltage.scn";
  // From inside the boot's waits to inside the calibration: frames open at both edges.
  const sim::Ticks from = sim::TicksFromSeconds(2.5), to = sim::TicksFromSeconds(9.0);
  {
    ProfileWindow window(engine, profiler, from, to);
    std::ostringstream report;
    runner::ScenarioRunner runner(window, path, report);
    runner.Run(runner::LoadScenario(path).commands);
    EXPECT_EQ(runner.failures(), 0) << report.str();
    EXPECT_GE(window.started_at(), from);
    EXPECT_GE(window.stopped_at(), to);
    EXPECT_LT(window.stopped_at(), to + sim::TicksFromMicros(1));
  }
  const std::vector<FunctionProfile> functions = ProfileByFunction(profiler);
  ExpectEverythingCounted(profiler, profiler.window_cycles(), profiler.window_instructions());
  // About 6.5 s of the core's 41.78 MHz, all of it in C_Entry and below it.
  const FunctionProfile *main = Find(functions, "C_Entry");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->inclusive_cycles, profiler.window_cycles());
  EXPECT_NEAR(static_cast<double>(profiler.window_cycles()), 6.5 * 41.78e6, 0.01 * 41.78e6);
  // The inlined procedures are their caller's; the call graph has the out-of-line ones.
  const FunctionProfile *readout = Find(functions, "corvane::WriteLcdData");
  ASSERT_NE(readout, nullptr);
  EXPECT_GT(readout->entries, 1000u);

  // By function as written, the calibration procedure (inlined into the main loop) has its
  // own share, inside the main loop's, and every cycle is still one function's own.
  DebugInfo debug;
  std::string error;
  const std::string bin = ImagePath(sim::DisplayKind::kEpson, CORVANE_ARM_IMAGES_DIR);
  ASSERT_TRUE(debug.Load(bin.substr(0, bin.size() - 4) + ".elf", error)) << error;
  const std::vector<FunctionProfile> written = ProfileByWrittenFunction(profiler, debug);
  std::uint64_t self = 0;
  for (const FunctionProfile &f : written) self += f.self_cycles;
  EXPECT_EQ(self, profiler.window_cycles());
  const FunctionProfile *outer = Find(written, "C_Entry");
  const FunctionProfile *procedure = Find(written, "CalibrateVoltage");
  const FunctionProfile *menu = Find(written, "corvane::CalibrationButton");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(procedure, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(outer->inclusive_cycles, profiler.window_cycles());
  EXPECT_GT(procedure->inclusive_cycles, 0u);
  EXPECT_LT(procedure->inclusive_cycles, menu->inclusive_cycles);
  EXPECT_LT(menu->inclusive_cycles, outer->inclusive_cycles);
}

}  // namespace
}  // namespace corvane::emu::trace
