// The runner stops where going on cannot help: a firmware that faults without end, and a
// `wait until` on an engine whose time stands still, each end the run at once instead of
// running out (or hanging on) a long wait.
#include <gtest/gtest.h>

#include <sstream>

#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/board.h"

namespace corvane::runner {
namespace {

// Time passes and every microsecond the "firmware" touches an address no model serves.
class FaultingEngine : public sim::Engine {
 public:
  explicit FaultingEngine(sim::Board &board) : board_(board) {}
  sim::Board &board() override { return board_; }
  void RunUntil(sim::Ticks t) override {
    while (board_.clock().now() < t) {
      board_.Read(0xFFFF0800, 4);
      board_.clock().AdvanceTo(std::min(t, board_.clock().now() + sim::TicksFromMicros(1)));
    }
  }

 private:
  sim::Board &board_;
};

// Time passes and nothing else happens: the screen stays as it is.
class IdleEngine : public sim::Engine {
 public:
  explicit IdleEngine(sim::Board &board) : board_(board) {}
  sim::Board &board() override { return board_; }
  void RunUntil(sim::Ticks t) override { board_.clock().AdvanceTo(t); }

 private:
  sim::Board &board_;
};

// The firmware has returned: its time no longer moves.
class StalledEngine : public sim::Engine {
 public:
  explicit StalledEngine(sim::Board &board) : board_(board) {}
  sim::Board &board() override { return board_; }
  void RunUntil(sim::Ticks) override {}

 private:
  sim::Board &board_;
};

// A runner on a board driven by `EngineKind`, and what it reported.
template <typename EngineKind>
struct RunnerOn {
  explicit RunnerOn(const char *label) : runner(engine, label, report) {}
  void Run(const char *text) {
    const Scenario s = ParseScenario(text);
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].reason;
    runner.Run(s.commands);
  }

  sim::Board board;
  EngineKind engine{board};
  std::ostringstream report;
  ScenarioRunner runner;
};

TEST(RunnerStops, OnRunawayFaultsWithinMilliseconds) {
  RunnerOn<FaultingEngine> t("runaway.scn");
  t.Run("wait 1000s\nexpect digits \"0001000\"\n");
  EXPECT_TRUE(t.runner.halted());
  EXPECT_LT(t.board.clock().seconds(), 0.1);
  EXPECT_EQ(t.runner.expectations(), 0);  // the line after the stop did not run
  EXPECT_GE(t.runner.FirmwareFaultCount(), sim::Board::kRunawayFaults);
  EXPECT_NE(t.report.str().find("runaway.scn: the firmware faulted"), std::string::npos)
      << t.report.str();
}

TEST(RunnerStops, AWaitUntilWhenTimeStandsStill) {
  RunnerOn<StalledEngine> t("stalled.scn");
  t.Run("wait until row 1 ~ \"sine\" within 10s\n");
  EXPECT_EQ(t.runner.failures(), 1);
  EXPECT_NE(t.report.str().find("time stands still"), std::string::npos) << t.report.str();
  EXPECT_FALSE(t.runner.halted());
}

// The run ends where its time runs out, on the line it had reached, and goes no further.
TEST(RunnerStops, WhenItsTimeRunsOut) {
  RunnerOn<IdleEngine> t("long.scn");
  int asked = 0;
  t.runner.set_out_of_time([&] { return ++asked > 3; });
  t.Run("wait 1ms\nwait 1000s\nexpect digits \"0001000\"\n");
  EXPECT_TRUE(t.runner.halted());
  EXPECT_TRUE(t.runner.timed_out());
  EXPECT_LT(t.board.clock().seconds(), 0.1);
  EXPECT_EQ(t.runner.expectations(), 0);
  EXPECT_NE(t.report.str().find("long.scn:2: the --timeout ran out here, at 0.0"),
            std::string::npos)
      << t.report.str();
}

// A row that does not change is matched once, however long the wait and however often the
// wait looks.
TEST(RunnerStops, MatchingARowAgainOnlyWhenItChanged) {
  RunnerOn<IdleEngine> t("idle.scn");
  t.Run("wait until row 1 =~ /(.*)*x/ within 2s\n");
  EXPECT_EQ(t.runner.failures(), 1);
  EXPECT_EQ(t.runner.row_checks(), 1u);
  EXPECT_NE(t.report.str().find("after 2.000 s"), std::string::npos) << t.report.str();
}

}  // namespace
}  // namespace corvane::runner
