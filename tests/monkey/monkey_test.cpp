// The monkey against deliberately broken images and models: each invariant catches its
// fault, and the shrinker brings the random session down to the few lines that show it.
#include "runner/monkey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/snapshot.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"

namespace corvane::testing {
namespace {

emu::FirmwareImage LoadEpsonImage() {
  emu::FirmwareImage image;
  std::string error;
  EXPECT_TRUE(emu::LoadFirmwareImage(
      emu::ImagePath(sim::DisplayKind::kEpson, CORVANE_ARM_IMAGES_DIR), image, error))
      << error;
  return image;
}

// The image with the first instruction of `corvane::ModeButton()` replaced.
emu::FirmwareImage WithModeButtonStartingWith(std::uint16_t thumb) {
  emu::FirmwareImage image = LoadEpsonImage();
  const std::uint32_t at = image.Address("_ZN7corvane10ModeButtonEv") & ~1u;
  EXPECT_NE(at, 0u);
  image.bin[at] = static_cast<std::uint8_t>(thumb);
  image.bin[at + 1] = static_cast<std::uint8_t>(thumb >> 8);
  return image;
}

// The emulated image with a fault of the board's added after every stretch of running.
class SabotagedEngine : public sim::Engine {
 public:
  SabotagedEngine(std::unique_ptr<emu::EmuEngine> engine,
                  std::function<void(sim::Board &)> sabotage)
      : engine_(std::move(engine)), sabotage_(std::move(sabotage)) {}
  sim::Board &board() override { return engine_->board(); }
  void RunUntil(sim::Ticks t) override {
    engine_->RunUntil(t);
    if (sabotage_) sabotage_(engine_->board());
  }
  std::optional<std::string> FaultReport() const override { return engine_->FaultReport(); }
  std::optional<std::string> StackOverrun() const override { return engine_->StackOverrun(); }
  emu::EmuEngine &inner() { return *engine_; }

 private:
  std::unique_ptr<emu::EmuEngine> engine_;
  std::function<void(sim::Board &)> sabotage_;
};

// The bench after `wait 7s` from a factory-fresh power-up, run as a session runs it.
emu::Snapshot BootedBench(const emu::FirmwareImage &image) {
  sim::Board board;
  emu::EmuEngine engine(board, image);
  std::ostringstream ignored;
  runner::ScenarioRunner runner(engine, "boot", ignored);
  runner.Run(runner::ParseScenario(runner::kBootLine).commands);
  return emu::TakeSnapshot(engine);
}

struct Fault {
  const char *name;
  const char *invariant;
  std::function<emu::FirmwareImage()> image;
  // Applied to every board before its power-up runs (with the power-up's number).
  std::function<void(sim::Board &, int)> at_power_up;
  // Applied after every stretch of running.
  std::function<void(sim::Board &)> while_running;
  const char *trigger;  // the line the fault needs, put into the random session
};

// Whether a line does what the trigger does (a chord with Mode holds Mode too).
bool LikeTrigger(const std::string &line, const std::string &trigger) {
  const std::string what = trigger == "power-cycle" ? "power-" : "mode";
  return line.find(what) != std::string::npos;
}

// An AD9833 whose input picks up a control word with a reserved bit while Mode is held.
void StrayControlWordWhileModeHeld(sim::Board &board) {
  if ((board.buttons().held() & sim::ButtonMask(sim::Button::kMode)) == 0) return;
  board.dds().ShiftByte(0x20, true, board.clock().now());
  board.dds().ShiftByte(0x01, false, board.clock().now());
}

// A second power-up that finds the voltage cells changed, check word and all, as if
// something but the firmware had written them.
void ForeignVoltageCells(sim::Board &board, int power_up) {
  if (power_up == 1) board.flash().SetCellPage(0x8F600, {1000, 304, 40811});
}

const Fault kFaults[] = {
    {"UndefinedInstruction",
     "trap",
     [] { return WithModeButtonStartingWith(0xDE00); },
     {},
     {},
     "press mode"},
    {"StuckLoop", "hang", [] { return WithModeButtonStartingWith(0xE7FE); }, {}, {}, "press mode"},
    // mov sp, pc: the User stack pointer into the code, far below the globals.
    {"StackOverrun",
     "stack",
     [] { return WithModeButtonStartingWith(0x46FD); },
     {},
     {},
     "press mode"},
    {"StrayWord", "dds", LoadEpsonImage, {}, StrayControlWordWhileModeHeld, "press mode"},
    {"ForeignCells", "cells", LoadEpsonImage, ForeignVoltageCells, {}, "power-cycle"},
};

class MonkeyFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  runner::SessionSetup MakeSetup() {
    image_ = GetParam().image();
    runner::SessionSetup setup;
    setup.make = [this](sim::Board &board, int power_up,
                        std::string &error) -> std::unique_ptr<sim::Engine> {
      if (GetParam().at_power_up) GetParam().at_power_up(board, power_up);
      auto engine = std::make_unique<emu::EmuEngine>(board, image_);
      if (!engine->ok()) {
        error = engine->error();
        return nullptr;
      }
      return std::make_unique<SabotagedEngine>(std::move(engine), GetParam().while_running);
    };
    // The shrinker's runs start from the broken image's booted bench, as the monkey's do.
    boot_ = BootedBench(image_);
    setup.booted = [this](sim::Engine &engine) {
      return emu::RestoreSnapshot(static_cast<SabotagedEngine &>(engine).inner(), boot_);
    };
    return setup;
  }

  emu::FirmwareImage image_;
  emu::Snapshot boot_;
};

// A random session with the fault's trigger a few lines in, after the boot.
std::vector<std::string> SessionWithTrigger(const char *trigger) {
  runner::GeneratorOptions options;
  options.session_seconds = 20;
  std::vector<std::string> lines = runner::GenerateSession(runner::SessionSeed(7, 3), options);
  if (lines[1] != runner::kBootLine) lines.insert(lines.begin() + 1, runner::kBootLine);
  lines.insert(lines.begin() + std::min<std::size_t>(lines.size(), 6), trigger);
  return lines;
}

TEST_P(MonkeyFaultTest, CatchesItAndShrinksTheSessionToTheLinesThatShowIt) {
  const runner::SessionSetup setup = MakeSetup();
  const std::vector<std::string> session = SessionWithTrigger(GetParam().trigger);
  const runner::SessionResult result = runner::RunSession(session, setup);
  ASSERT_TRUE(result.error.empty()) << result.error;
  ASSERT_TRUE(result.violation) << "the session ran to its end";
  EXPECT_EQ(result.violation->invariant, GetParam().invariant) << result.violation->message;

  const runner::Shrunk shrunk = runner::ShrinkSession(session, result, setup, 120);
  ASSERT_TRUE(shrunk.result.violation);
  EXPECT_EQ(shrunk.result.violation->invariant, GetParam().invariant);
  EXPECT_LE(shrunk.lines.size(), 5u) << runner::FailureScenario(shrunk.lines, shrunk.result, "");
  EXPECT_EQ(shrunk.lines.front(), "invariants on");
  EXPECT_TRUE(std::any_of(shrunk.lines.begin(), shrunk.lines.end(), [](const std::string &line) {
    return LikeTrigger(line, GetParam().trigger);
  }));

  // The file it writes is a scenario that breaks the same way.
  const std::string file = runner::FailureScenario(shrunk.lines, shrunk.result, "a test");
  EXPECT_TRUE(runner::ParseScenario(file).errors.empty()) << file;
  const runner::SessionResult again = runner::RunSession(shrunk.lines, setup);
  ASSERT_TRUE(again.violation);
  EXPECT_EQ(again.violation->invariant, GetParam().invariant);
}

INSTANTIATE_TEST_SUITE_P(Faults, MonkeyFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MonkeyCampaignTest, TheSameSeedDrawsAndRunsTheSameSessions) {
  const emu::FirmwareImage image = LoadEpsonImage();
  runner::SessionSetup setup;
  setup.make = [&image](sim::Board &board, int, std::string &) -> std::unique_ptr<sim::Engine> {
    return std::make_unique<emu::EmuEngine>(board, image);
  };
  runner::GeneratorOptions options;
  options.session_seconds = 15;
  const auto first = runner::GenerateSession(runner::SessionSeed(11, 0), options);
  EXPECT_EQ(first, runner::GenerateSession(runner::SessionSeed(11, 0), options));
  EXPECT_NE(first, runner::GenerateSession(runner::SessionSeed(11, 1), options));
  EXPECT_NE(first, runner::GenerateSession(runner::SessionSeed(12, 0), options));

  const runner::SessionResult a = runner::RunSession(first, setup);
  const runner::SessionResult b = runner::RunSession(first, setup);
  EXPECT_FALSE(a.violation) << a.violation->message;
  EXPECT_EQ(a.digest, b.digest);
  EXPECT_EQ(a.virtual_seconds, b.virtual_seconds);
  EXPECT_EQ(a.power_ups, b.power_ups);
}

// A session that begins by letting the boot end runs the same from a booted bench as from
// the power-up, to the cycle: what the campaigns and the shrinker start from.
TEST(MonkeyCampaignTest, ASessionFromTheBootedBenchRunsAsFromThePowerUp) {
  const emu::FirmwareImage image = LoadEpsonImage();
  runner::SessionSetup setup;
  setup.make = [&image](sim::Board &board, int, std::string &) -> std::unique_ptr<sim::Engine> {
    return std::make_unique<emu::EmuEngine>(board, image);
  };
  const emu::Snapshot boot = BootedBench(image);

  runner::GeneratorOptions options;
  options.session_seconds = 15;
  for (std::uint64_t session : {0, 1}) {
    std::vector<std::string> lines =
        runner::GenerateSession(runner::SessionSeed(31, session), options);
    if (lines[1] != runner::kBootLine) lines.insert(lines.begin() + 1, runner::kBootLine);
    const runner::SessionResult from_power_up = runner::RunSession(lines, setup);
    runner::SessionSetup from_boot = setup;
    int restored = 0;
    from_boot.booted = [&](sim::Engine &e) {
      ++restored;
      return emu::RestoreSnapshot(dynamic_cast<emu::EmuEngine &>(e), boot);
    };
    const runner::SessionResult booted = runner::RunSession(lines, from_boot);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(booted.digest, from_power_up.digest) << "session " << session;
    EXPECT_EQ(booted.violation.has_value(), from_power_up.violation.has_value());
  }
}

}  // namespace
}  // namespace corvane::testing
