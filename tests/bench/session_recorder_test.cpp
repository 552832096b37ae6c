// A recorded session as a scenario: what the runner reads back is what happened, to the tick.
#include "bench/session_recorder.h"

#include <gtest/gtest.h>

#include "runner/scenario.h"
#include "sim/parts/buttons.h"

namespace corvane::bench {
namespace {

using runner::CommandKind;

// The text form of a duration must not round a tick away. The values run from a single tick,
// through one that does not fit in 32 bits (123456789012), to 3600 times the master rate plus 7.
TEST(SessionRecorder, WaitsReadBackToTheTick) {
  for (const sim::Ticks ticks :
       {sim::Ticks{1}, sim::Ticks{23}, sim::Ticks{41779199}, sim::Ticks{41779200},
        sim::Ticks{289467131}, sim::Ticks{123456789012}, sim::Ticks{3600} * sim::kMasterHz + 7}) {
    const runner::Scenario s = runner::ParseScenario("wait " + ScenarioDuration(ticks));
    // Stops this test on a parse error, since commands[0] below needs a parsed command. The
    // message reads errors[0] only when the assertion fails, which is when there is one.
    ASSERT_TRUE(s.errors.empty()) << ScenarioDuration(ticks) << ": " << s.errors[0].reason;
    EXPECT_EQ(s.commands[0].duration, ticks) << ScenarioDuration(ticks);
  }
}

TEST(SessionRecorder, SessionReadsBackAsTheSameEventsAndScreen) {
  SessionRecorder recorder;
  recorder.Buttons(1000, sim::ButtonMask(sim::Button::kUp));
  recorder.Buttons(1000 + 4177920, 0);
  recorder.Buttons(1000 + 4177920, 0);  // no change: nothing to write
  recorder.Probe(9000000, 3.3);
  // Compared for exact equality below, so the written number needs enough digits to give back the
  // same double.
  recorder.Mclk(9000000, 75000903.668439239);
  recorder.Probe(9500000, std::nullopt);
  std::array<std::string, 8> rows;
  rows.fill(std::string(16, ' '));
  // Quotes, a backslash and trailing blanks: the recorder must escape them so that the parser
  // returns the same 16 cells.
  rows[0] = "  \"quoted\" \\x   ";  // 16 cells
  const std::string text = recorder.Scenario({"a header"}, 20000000, rows, "0001000");
  const runner::Scenario s = runner::ParseScenario(text);
  ASSERT_TRUE(s.errors.empty()) << text;

  // Adding up the waits turns the scenario's relative times back into absolute ticks, however the
  // recorder divides them. The probe and clock events share tick 9000000, so no time may pass
  // between them.
  sim::Ticks now = 0;
  std::vector<std::pair<sim::Ticks, const runner::Command *>> events;
  for (const runner::Command &c : s.commands) {
    if (c.kind == CommandKind::kWait) {
      now += c.duration;
    } else {
      // The pointer refers into s.commands, which stays unchanged while events is in use.
      events.push_back({now, &c});
    }
  }
  // Five events (press, release, probe, clock, probe off), eight rows and one digits line. The
  // repeated release would make it six. It is an assertion because the checks below index up to
  // 13.
  ASSERT_EQ(events.size(), 5u + 8u + 1u) << text;
  EXPECT_EQ(events[0].first, 1000u);
  EXPECT_EQ(events[0].second->buttons, sim::ButtonMask(sim::Button::kUp));
  EXPECT_EQ(events[1].first, 1000u + 4177920u);
  EXPECT_EQ(events[1].second->buttons, 0);
  EXPECT_EQ(events[2].second->volts, 3.3);
  EXPECT_EQ(events[3].second->hz, 75000903.668439239);
  // The kind is checked too, as a missing voltage alone would not show that this is a probe
  // command.
  EXPECT_EQ(events[4].second->kind, CommandKind::kProbe);
  EXPECT_FALSE(events[4].second->volts);
  EXPECT_EQ(now, 20000000u);
  EXPECT_EQ(events[5].second->kind, CommandKind::kExpectRow);
  EXPECT_EQ(events[5].second->text, rows[0]);
  EXPECT_EQ(events[13].second->text, "0001000");
}

// A console line keeps its own waits: the event after it comes at its time on replay.
TEST(SessionRecorder, AConsoleLineTakesItsOwnTimeOnReplay) {
  SessionRecorder recorder;
  // The line starts at tick 1000 and ends 1 ms later; the last argument tells the recorder how
  // much time the replayed line uses up by itself.
  recorder.Console(1000, "wait 1ms", 1000 + sim::TicksFromMillis(1));
  recorder.Buttons(1000 + sim::TicksFromMillis(3), sim::ButtonMask(sim::Button::kSet));
  std::array<std::string, 8> rows;
  rows.fill(std::string(16, ' '));
  const std::string text = recorder.Scenario({}, 1000 + sim::TicksFromMillis(5), rows, "0001000");
  const runner::Scenario s = runner::ParseScenario(text);
  ASSERT_TRUE(s.errors.empty()) << text;
  sim::Ticks now = 0, hold_at = 0;
  for (const runner::Command &c : s.commands) {
    // This sum includes the console line's own 1 ms. The recorder therefore has only 2 ms to add
    // before the hold at 3 ms; counting from the line's start would put the hold at 4 ms.
    if (c.kind == CommandKind::kWait) now += c.duration;
    if (c.kind == CommandKind::kHold) hold_at = now;
  }
  EXPECT_EQ(hold_at, 1000 + sim::TicksFromMillis(3)) << text;
  EXPECT_EQ(now, 1000 + sim::TicksFromMillis(5)) << text;
}

TEST(SessionRecorder, DigitsAwayFromTheMainScreenAreLeftToTheRows) {
  // Digits that hold question marks give no expectation, and the scenario must still parse, even
  // with empty rows.
  const std::string text = SessionRecorder().Scenario({}, 5, {}, "?? ????");
  EXPECT_EQ(text.find("expect digits"), std::string::npos) << text;
  EXPECT_TRUE(runner::ParseScenario(text).errors.empty()) << text;
}

}  // namespace
}  // namespace corvane::bench
