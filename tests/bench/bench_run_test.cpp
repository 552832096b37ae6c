// A run whose firmware never shows the main screen fails instead of hanging or passing.
#include "bench/bench_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "panel/state_directory.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// Time stands still: what the host engine does once the firmware's entry has returned.
class StalledEngine : public sim::Engine {
 public:
  explicit StalledEngine(sim::Board &board) : board_(board) {}
  sim::Board &board() override { return board_; }
  void RunUntil(sim::Ticks) override {}

 private:
  sim::Board &board_;
};

// Time passes but nothing is drawn: a core that is stuck in a loop.
class IdleEngine : public StalledEngine {
 public:
  using StalledEngine::StalledEngine;
  void RunUntil(sim::Ticks t) override { board().clock().AdvanceTo(t); }
};

struct FailedBootCase {
  const char *name;
  bool time_passes;
  const char *complaint;
};

// A state directory of the test's own, and the bench run with its output in files.
template <typename Base>
class BenchRunHarness : public Base {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-bench-run-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_STATE_HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the bench with stdout and stderr in files, so it takes the text mode even when the
  // test itself runs in a terminal.
  int RunCapturingOutput(const BenchOptions &options, const panel::EngineChoice &choice) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    const int out = open((root_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((root_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int status = RunBench(options, choice);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    for (int fd : {saved_out, saved_err, out, err}) close(fd);
    return status;
  }
  std::string Read(const char *name) const {
    std::ifstream in(root_ / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
};

class FailedBoot : public BenchRunHarness<::testing::TestWithParam<FailedBootCase>> {};

TEST_P(FailedBoot, EndsWithAFailureAndSaysWhy) {
  const bool time_passes = GetParam().time_passes;
  panel::EngineChoice choice;
  choice.label = "test engine";
  choice.make = [time_passes](sim::Board &board, std::string *) -> std::unique_ptr<sim::Engine> {
    if (time_passes) return std::make_unique<IdleEngine>(board);
    return std::make_unique<StalledEngine>(board);
  };
  BenchOptions options;
  options.png = (root_ / "display.png").string();
  EXPECT_EQ(RunCapturingOutput(options, choice), 1);
  EXPECT_NE(Read("err").find(GetParam().complaint), std::string::npos) << Read("err");
  // What there is to see is still shown.
  EXPECT_NE(Read("out").find("row 1: |"), std::string::npos) << Read("out");
  EXPECT_NE(Read("out").find("png: " + options.png), std::string::npos) << Read("out");
}

INSTANTIATE_TEST_SUITE_P(
    Engines, FailedBoot,
    ::testing::Values(FailedBootCase{"TimeStandsStill", false, "(the firmware stopped)"},
                      FailedBootCase{"NothingDrawn", true, "the main screen did not come up"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FailedBoot, EngineThatCannotStartIsReported) {
  panel::EngineChoice choice;
  choice.make = [](sim::Board &, std::string *error) -> std::unique_ptr<sim::Engine> {
    *error = "no image at build/arm/corvane.bin";
    return nullptr;
  };
  EXPECT_EQ(RunCapturingOutput(BenchOptions{}, choice), 1);
  EXPECT_NE(Read("err").find("no image at build/arm/corvane.bin"), std::string::npos);
}

// A bad image: every microsecond an access that no model serves. The boot stops within
// milliseconds, and the faults are shown as the first few and a count.
class FaultingEngine : public IdleEngine {
 public:
  using IdleEngine::IdleEngine;
  void RunUntil(sim::Ticks t) override {
    while (board().clock().now() < t) {
      board().Read(0xFFFF0800, 4);
      board().clock().AdvanceTo(std::min(t, board().clock().now() + sim::TicksFromMicros(1)));
    }
  }
};

TEST_F(FailedBoot, RunawayFaultsStopTheRunAndShowTheFirstFewAndACount) {
  panel::EngineChoice choice;
  choice.label = "test engine";
  choice.make = [](sim::Board &board, std::string *) -> std::unique_ptr<sim::Engine> {
    return std::make_unique<FaultingEngine>(board);
  };
  BenchOptions options;
  options.png = (root_ / "display.png").string();
  EXPECT_EQ(RunCapturingOutput(options, choice), 1);
  const std::string err = Read("err");
  std::size_t shown = 0;
  for (std::size_t at = err.find("bus fault at"); at != std::string::npos;
       at = err.find("bus fault at", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 5u) << err;
  EXPECT_NE(err.find("bus faults in all"), std::string::npos) << err;
  EXPECT_NE(Read("out").find("virtual time: 0.0"), std::string::npos) << Read("out");
}

// Stores a contrast in the settings cells at once, as a calibration would, and lets time pass
// without drawing anything; optionally a signal arrives during the run.
class SettingsEngine : public IdleEngine {
 public:
  SettingsEngine(sim::Board &board, int signal_number)
      : IdleEngine(board), signal_number_(signal_number) {}
  void RunUntil(sim::Ticks t) override {
    if (!stored_) board().flash().set_half(kContrastCell, 0x2A);
    stored_ = true;
    if (signal_number_ != 0) raise(signal_number_);
    IdleEngine::RunUntil(t);
  }
  static constexpr std::uint32_t kContrastCell = 0x8F400;

 private:
  int signal_number_;
  bool stored_ = false;
};

template <typename Base>
class StateKeepingHarness : public BenchRunHarness<Base> {
 protected:
  using BenchRunHarness<Base>::root_;
  panel::EngineChoice Settings(int signal_number) {
    panel::EngineChoice choice;
    choice.label = "test engine";
    choice.make = [signal_number](sim::Board &board,
                                  std::string *) -> std::unique_ptr<sim::Engine> {
      return std::make_unique<SettingsEngine>(board, signal_number);
    };
    return choice;
  }
  BenchOptions Options() const {
    BenchOptions options;
    options.png = (root_ / "display.png").string();
    return options;
  }
  fs::path StateFile() const { return root_ / "corvane" / "flash-velisca.bin"; }
};

class StateKeeping : public StateKeepingHarness<::testing::Test> {};

// A second bench on the same state file runs, says so, and keeps nothing; once the first
// has gone, a bench keeps its settings again.
TEST_F(StateKeeping, ASecondBenchRunsReadOnly) {
  std::string error;
  const auto dir = panel::OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  long holder = 0;
  panel::StateFileLock first =
      panel::StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  ASSERT_TRUE(first.held()) << error;
  RunCapturingOutput(Options(), Settings(0));
  EXPECT_NE(Read("err").find("in use by another bench (process " + std::to_string(getpid())),
            std::string::npos)
      << Read("err");
  EXPECT_NE(Read("err").find("read-only"), std::string::npos) << Read("err");
  EXPECT_FALSE(fs::exists(StateFile()));

  first.Release();
  RunCapturingOutput(Options(), Settings(0));
  EXPECT_TRUE(fs::exists(StateFile())) << Read("err");
}

// SIGTERM and SIGHUP end the run as a quit does: the settings are saved first, and the exit
// status tells the signal. (One signal per process: the stop request lasts for the run.)
class StopSignal : public StateKeepingHarness<::testing::TestWithParam<int>> {};

TEST_P(StopSignal, SavesTheSettingsFirst) {
  EXPECT_EQ(RunCapturingOutput(Options(), Settings(GetParam())), 128 + GetParam());
  std::ifstream in(StateFile(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 2048u) << Read("err");
  EXPECT_EQ(bytes[0x400], 0x2A);  // the contrast cell, on the third page
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGHUP));

}  // namespace
}  // namespace corvane::bench
