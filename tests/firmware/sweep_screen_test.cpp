// The sweep screen after power-up, driven through the buttons and read off the panel.
#include <cstdint>
#include <functional>
#include <string>

#include "tests/firmware/display_fixture.h"
#include "tests/firmware/sweep_support.h"

namespace corvane::testing {
namespace {

using sim::Button;

constexpr std::uint32_t kTimerEnable = 0x80;  // T2CON bit 7

// Port-4 reads per idle pass of the screen's loop: the exit test and the dispatch.
constexpr std::uint64_t kReadsPerPass = 2;

class SweepScreenTest : public DisplayTest {
 protected:
  void SetUp() override { RunForMillis(7500); }  // power-up and the boot screen

  void Tap(Button button) { ASSERT_TRUE(TapButton(board, engine, button)); }
  // A tap, then `ms` into the action's wait, where its drawing is done.
  void Press(Button button, std::uint64_t ms = 60) {
    Tap(button);
    RunForMillis(ms);
  }

  void OpenScreen() { Press(Button::kSweep, 400); }

  std::string Row(int n) { return panel().Row(n); }
  char Cell(int column, int row) { return Row(row)[static_cast<std::size_t>(column - 1)]; }

  // Runs in small steps until `done` holds or `limit_ms` passes; whether it held.
  bool RunUntil(const std::function<bool()> &done, double limit_ms, double step_ms = 0.5) {
    for (double t = 0; t < limit_ms; t += step_ms) {
      if (done()) return true;
      RunFor(sim::TicksFromMicros(static_cast<std::uint64_t>(step_ms * 1000)));
    }
    return done();
  }

  std::uint64_t ButtonReads() { return board.gpio().dat_reads(4); }

  bool TimerRunning() { return board.timer2().running(); }
  bool TimerFiqEnabled() { return (board.fiq().enabled() & WAKEUP_TIMER_BIT) != 0; }
};

TEST_F(SweepScreenTest, OpensWithTheEnteredValuesAndLeavesTheMainScreenAsItWas) {
  OpenScreen();
  EXPECT_EQ(Row(1), std::string(16, ' '));
  EXPECT_EQ(Row(2), "   sweep stop   ");
  EXPECT_EQ(Row(3).substr(0, 13), "start: 000010");  // the units digit is the cursor
  EXPECT_EQ(Row(4), "stop:  0100000  ");
  EXPECT_EQ(Row(5), "msec:  0000100  ");
  EXPECT_EQ(Row(6), "mode:   log     ");
  EXPECT_EQ(Row(7), std::string(16, ' '));
  EXPECT_EQ(Row(8), std::string(16, ' '));
  EXPECT_FALSE(TimerRunning());

  Press(Button::kSweep, 250);
  EXPECT_EQ(Row(1), "     sine       ");
  EXPECT_EQ(panel().Digits(), "0001000");
  EXPECT_EQ(Row(3).substr(14), "Hz");
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Row(5).substr(11), "Max  ");
  EXPECT_EQ(Row(6).substr(11), "Pk-Pk");
  EXPECT_EQ(Row(7).substr(11, 3), "Min");
}

// The cursor is drawn on entry; the idle count blanks it after 2 * ONOFFTIME + 1 passes,
// then shows it after ONOFFTIME more and blanks it after 2 * ONOFFTIME + 1 again.
TEST_F(SweepScreenTest, CursorBlinksByCountingIdlePasses) {
  Tap(Button::kSweep);
  // The loop begins once the entry wait is over; every read from here on is the loop's.
  const std::uint64_t loop_start = ButtonReads();
  ASSERT_TRUE(RunUntil([&] { return ButtonReads() > loop_start; }, 1000, 0.05));
  EXPECT_EQ(Cell(14, 3), '0');

  const std::uint64_t tolerance = 8000;  // more than the reads in one step of the run
  ASSERT_TRUE(RunUntil([&] { return Cell(14, 3) == ' '; }, 1500));
  const std::uint64_t blanked = ButtonReads() - loop_start;
  EXPECT_GE(blanked, (2 * ONOFFTIME + 1) * kReadsPerPass);
  EXPECT_LE(blanked, (2 * ONOFFTIME + 1) * kReadsPerPass + tolerance);

  ASSERT_TRUE(RunUntil([&] { return Cell(14, 3) == '0'; }, 1500));
  const std::uint64_t shown = ButtonReads() - loop_start - blanked;
  EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(ONOFFTIME * kReadsPerPass),
              static_cast<double>(tolerance));
  ASSERT_TRUE(RunUntil([&] { return Cell(14, 3) == ' '; }, 1500));
}

// One cursor index for the three number fields: Left and Right wrap between the units and
// the millions, Set takes the index to the next field, Up and Down wrap without a carry.
TEST_F(SweepScreenTest, DigitsCursorAndTypeEditInPlace) {
  OpenScreen();
  Press(Button::kRight, 100);  // from the units to the millions: blank at column 8
  EXPECT_EQ(Cell(8, 3), ' ');
  EXPECT_EQ(Cell(14, 3), '0');
  Press(Button::kUp);
  EXPECT_EQ(Row(3), "start: 1000100  ");
  Press(Button::kLeft, 100);  // from the millions back to the units
  EXPECT_EQ(Cell(14, 3), ' ');
  Press(Button::kDown, 100);  // 0 gives 9, and the tens keep their 0
  EXPECT_EQ(Row(3), "start: 1000109  ");
  Press(Button::kUp, 100);  // 9 gives 0
  EXPECT_EQ(Row(3), "start: 1000100  ");

  Press(Button::kLeft);
  Press(Button::kLeft);  // the hundreds
  Press(Button::kSet);   // the stop frequency, at the same index
  Press(Button::kDown, 100);
  EXPECT_EQ(Row(4), "stop:  0100900  ");
  Press(Button::kSet);  // the time
  Press(Button::kUp, 100);
  EXPECT_EQ(Row(5), "msec:  0000200  ");

  Press(Button::kSet);  // the type
  Press(Button::kUp, 100);
  EXPECT_EQ(Row(6), "mode:   linear  ");
  Press(Button::kUp, 100);
  EXPECT_EQ(Row(6), "mode:   log     ");
  Press(Button::kDown, 100);
  EXPECT_EQ(Row(6), "mode:   linear  ");
  Press(Button::kRight, 100);  // the type word blinks in its place
  EXPECT_EQ(Row(6), "mode:           ");

  // The edits are the sweep's entry; they stay for the next visit.
  Press(Button::kSweep, 250);
  OpenScreen();
  EXPECT_EQ(Row(3).substr(0, 13), "start: 100010");
  EXPECT_EQ(Row(4), "stop:  0100900  ");
  EXPECT_EQ(Row(5), "msec:  0000200  ");
  EXPECT_EQ(Row(6), "mode:   linear  ");
  EXPECT_EQ(sweeparam[0][6], 1u);
  EXPECT_EQ(linearlog & 1, 1);
}

// Set on the type field plans and starts the sweep; Set again stops it with the output on
// the last swept frequency and the cursor index where it was.
TEST_F(SweepScreenTest, SetRunsAndStopsTheSweep) {
  OpenScreen();
  Press(Button::kLeft);  // index 1: the tens
  for (int stage = 0; stage < 3; ++stage) Press(Button::kSet);
  EXPECT_FALSE(TimerRunning());
  board.dds().ClearLog();
  Press(Button::kSet);
  EXPECT_EQ(Row(2), "   sweep run    ");
  EXPECT_TRUE(TimerRunning());
  EXPECT_TRUE(TimerFiqEnabled());
  EXPECT_EQ(T2LD, 3u);
  EXPECT_EQ(T2CON, 0x4C0u);
  EXPECT_EQ(start, 100u);
  EXPECT_EQ(doubling, 82u);

  // About 8192 ticks a second, each a frequency and the control word that selects it.
  const std::size_t before = engine.fiq_count();
  RunForMillis(250);
  EXPECT_NEAR(static_cast<double>(engine.fiq_count() - before), 2048.0, 30.0);
  std::string problem;
  const auto ticks = TicksFrom(DecodeWrites(board.dds().words()), multiplier, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_GT(ticks.size(), 2000u);

  Press(Button::kSet);
  EXPECT_EQ(Row(2), "   sweep stop   ");
  EXPECT_FALSE(TimerRunning());
  EXPECT_FALSE(TimerFiqEnabled());
  const std::size_t words = board.dds().words().size();
  RunForMillis(300);
  EXPECT_EQ(board.dds().words().size(), words);
  const auto swept = TicksFrom(DecodeWrites(board.dds().words()), multiplier, nullptr);
  ASSERT_FALSE(swept.empty());
  EXPECT_EQ(board.dds().control(), swept.back().control);
  EXPECT_NEAR(board.dds().frequency_hz(), static_cast<double>(swept.back().hz), 0.5);

  // Back on the start frequency, at the cursor index it had: the tens.
  Press(Button::kUp, 100);
  EXPECT_EQ(Row(3), "start: 0000110  ");
}

// Leaving stops the sweep before the entered frequency and the mode's word go back.
TEST_F(SweepScreenTest, LeavingDuringASweepRestoresTheOutputAndTheMainScreen) {
  OpenScreen();
  for (int stage = 0; stage < 4; ++stage) Press(Button::kSet);
  ASSERT_TRUE(TimerRunning());
  RunForMillis(50);
  Press(Button::kSweep, 250);
  EXPECT_FALSE(TimerRunning());
  EXPECT_FALSE(TimerFiqEnabled());
  EXPECT_EQ(board.dds().control(), SINUSF0P0);
  EXPECT_EQ(board.dds().freq(0), (multiplier * 1000ull) >> 16);
  EXPECT_NEAR(board.dds().frequency_hz(), 1000.0, 0.5);
  EXPECT_EQ(sweep_onoff, 0);
  EXPECT_EQ(Row(1), "     sine       ");
  EXPECT_EQ(panel().Digits(), "0001000");
  EXPECT_EQ(Row(4), "  Measurements  ");
}

// Sweep still held when the entry wait ends leaves at once; the main loop waits 300 ms
// after the screen returns and, with Sweep still held, opens it again.
TEST_F(SweepScreenTest, HeldSweepLeavesAtOnceAndReopensAfterTheMainLoopsWait) {
  board.buttons().Hold({Button::kSweep});
  const auto sweep_screen = [&] { return Row(2) == "   sweep stop   "; };
  const auto main_screen = [&] { return Row(4) == "  Measurements  "; };
  ASSERT_TRUE(RunUntil(sweep_screen, 1000, 2));
  ASSERT_TRUE(RunUntil(main_screen, 1000, 2));
  const sim::Ticks left = board.clock().now();
  ASSERT_TRUE(RunUntil(sweep_screen, 2000, 2));
  const double reopened_ms = sim::SecondsFromTicks(board.clock().now() - left) * 1000;
  board.buttons().ReleaseAll();
  // The exit's own 300 ms and the main loop's 300 ms, then the entry's drawing.
  EXPECT_GE(reopened_ms, 600.0);
  EXPECT_LE(reopened_ms, 900.0);
}

}  // namespace
}  // namespace corvane::testing
