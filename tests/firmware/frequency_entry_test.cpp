// The frequency edit loop on a booted instrument: the keys, the cursor and its blink.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

using sim::Button;

// Every idle pass of the edit loop reads the button port twice: the exit test takes the
// whole register, the dispatch its low byte.
constexpr std::uint64_t kReadsPerPass = 2;
constexpr std::uint64_t kHalfPeriodReads = kReadsPerPass * ONOFFTIME;

// The main screen is up at about 7.0 s. Every millisecond spent polling the buttons or the
// ADC is thousands of bus accesses, so the tests wait just past each delay of the firmware.
constexpr std::uint64_t kBootedMillis = 7500;

// Boots, then watches the display link. The edit loop reads no button while it draws, so
// each redraw shows as display traffic at one count of port-4 reads: a blink's half period
// is the difference of those counts, in reads and so in passes, whatever a pass costs.
class EditLoopTest : public FirmwareTest {
 protected:
  void SetUp() override {
    RunForMillis(kBootedMillis);
    board.gpio().AddListener([this](int port, std::uint8_t) {
      if (port != 0) return;
      const std::uint64_t reads = board.gpio().dat_reads(4);
      if (redraws_.empty() || redraws_.back() != reads) redraws_.push_back(reads);
    });
  }

  void Press(std::initializer_list<Button> buttons, std::uint64_t ms = 100) {
    board.buttons().Hold(buttons);
    RunForMillis(ms);
    board.buttons().ReleaseAll();
  }
  // Set held briefly, then just past the entry delay: the loop runs its first idle passes
  // with the digit under the cursor blank.
  // A readout redraw still under way when Set goes down belongs to the main screen.
  void StartEdit() {
    const std::uint64_t before = board.gpio().dat_reads(4);
    Press({Button::kSet});
    RunForMillis(205);
    redraws_.erase(std::remove_if(redraws_.begin(), redraws_.end(),
                                  [before](std::uint64_t reads) { return reads <= before; }),
                   redraws_.end());
  }
  // Set again: the frequency is applied, and the main loop runs after the exit delay.
  void Finish() {
    Press({Button::kSet});
    RunForMillis(250);
  }

  // Runs until the redraw after the `n`th one has been drawn completely (the loop reads the
  // port again), in small steps; fails if none comes within `limit_ms`.
  void RunUntilRedrawn(std::size_t n, std::uint64_t limit_ms = 1000) {
    const sim::Ticks limit = board.clock().now() + sim::TicksFromMillis(limit_ms);
    while (board.clock().now() < limit) {
      if (redraws_.size() > n && board.gpio().dat_reads(4) > redraws_.back()) return;
      RunFor(sim::TicksFromMicros(100));
    }
    ADD_FAILURE() << "no redraw " << n << " within " << limit_ms << " ms";
  }

  // The digits as shown, with the one under the cursor left out (it may be blinked away).
  std::string DigitsBesideCursor() {
    std::string shown = board.display().Digits();
    shown[6 - pnt] = '_';
    return shown;
  }
  static std::string Entered() {
    std::string shown;
    for (int i = 6; i >= 0; --i) shown += static_cast<char>('0' + digit[i]);
    return shown;
  }
  bool CursorBlank() { return board.display().Digits()[6 - pnt] == ' '; }

  std::vector<std::uint64_t> redraws_;
};

struct Step {
  Button button;
  std::uint64_t settle_ms;  // after the 100 ms press: just past the key's repeat wait
  const char *entered;
  unsigned char cursor;
};

TEST_F(EditLoopTest, KeysEditOneDigitAndMoveTheCursorWithWraps) {
  const std::uint32_t before = board.dds().freq(0);
  StartEdit();
  EXPECT_TRUE(CursorBlank());
  const Step steps[] = {
      {Button::kDown, 60, "0001009", 0},    // 0 wraps to 9, no borrow
      {Button::kUp, 60, "0001000", 0},      // 9 wraps to 0, no carry
      {Button::kRight, 210, "0001000", 6},  // from the units to the millions
      {Button::kUp, 60, "1001000", 6},
      {Button::kLeft, 210, "1001000", 0},  // from the millions to the units
      {Button::kLeft, 210, "1001000", 1},
      {Button::kLeft, 210, "1001000", 2},
      {Button::kLeft, 210, "1001000", 3},
      {Button::kDown, 60, "1000000", 3},
      {Button::kDown, 60, "1009000", 3},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(sim::ButtonName(step.button)) + " to " + step.entered);
    Press({step.button});
    RunForMillis(step.settle_ms);
    EXPECT_EQ(Entered(), step.entered);
    EXPECT_EQ(pnt, step.cursor);
    std::string expected = step.entered;
    expected[6 - step.cursor] = '_';
    EXPECT_EQ(DigitsBesideCursor(), expected);
  }
  // The output keeps the old frequency until the second Set.
  EXPECT_EQ(board.dds().freq(0), before);
  Finish();
  EXPECT_EQ(board.display().Digits(), "1009000");
  EXPECT_NEAR(board.analog().output_hz(), 1009000.0, 0.5);

  // The next edit starts where this one left the cursor.
  StartEdit();
  EXPECT_EQ(pnt, 3);
  EXPECT_TRUE(CursorBlank());
}

TEST_F(EditLoopTest, TheBlinkHalfPeriodsAreCountedInIdlePasses) {
  StartEdit();
  ASSERT_EQ(redraws_.size(), 1u);  // the digit blanked on entry
  EXPECT_TRUE(CursorBlank());
  RunUntilRedrawn(1);
  EXPECT_FALSE(CursorBlank());
  RunUntilRedrawn(2);
  EXPECT_TRUE(CursorBlank());
  RunUntilRedrawn(3);
  EXPECT_FALSE(CursorBlank());
  // Blank for ONOFFTIME passes, shown until the count passes twice that, then it restarts.
  EXPECT_EQ(redraws_[1] - redraws_[0], kHalfPeriodReads);
  EXPECT_EQ(redraws_[2] - redraws_[1], kHalfPeriodReads + kReadsPerPass);
  EXPECT_EQ(redraws_[3] - redraws_[2], kHalfPeriodReads);

  // After a change the digit is shown and the count restarts: it stays up for twice the
  // half period and one pass (redrawn once on the way, unchanged).
  Press({Button::kUp});
  const std::size_t changed = redraws_.size() - 1;
  RunUntilRedrawn(changed + 2);
  EXPECT_TRUE(CursorBlank());
  EXPECT_EQ(redraws_[changed + 2] - redraws_[changed], 2 * kHalfPeriodReads + kReadsPerPass);
}

TEST_F(EditLoopTest, ModeChangesTheWaveformAtOnceAndTheBlinkCarriesOn) {
  StartEdit();  // blank now, shown after ONOFFTIME idle passes
  ASSERT_EQ(redraws_.size(), 1u);
  Press({Button::kMode}, 50);      // released within Mode's own wait: one pass sees it
  RunForMillis(440);               // and still inside it
  ASSERT_EQ(redraws_.size(), 2u);  // the mode line, and no blink yet
  EXPECT_EQ(mode, MODE_SQUARE);
  EXPECT_EQ(board.display().Row(1), "    square      ");
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSquare);
  EXPECT_TRUE(CursorBlank());

  RunUntilRedrawn(2);
  EXPECT_FALSE(CursorBlank());
  // The Mode pass counts no idle pass, and the count was not restarted by it.
  EXPECT_EQ(redraws_[2] - redraws_[0], kHalfPeriodReads + kReadsPerPass);

  // Still editing: Up changes the digit, Set applies it.
  Press({Button::kUp});
  RunForMillis(60);
  Finish();
  EXPECT_EQ(board.display().Digits(), "0001001");
  EXPECT_NEAR(board.analog().output_hz(), 1001.0, 0.5);
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSquare);
}

TEST_F(EditLoopTest, SetStillHeldAfterTheEntryDelayRewritesTheFrequencyAndEditsAgain) {
  const std::size_t words = board.dds().words().size();
  Press({Button::kSet}, 700);  // in at 0, out at 300 ms, in again at 600 ms
  RunForMillis(250);
  const auto &log = board.dds().words();
  ASSERT_EQ(log.size(), words + 2);
  EXPECT_EQ(log[words].word, 0x4000 | 3579);  // the unchanged frequency, low half first
  EXPECT_EQ(log[words + 1].word, 0x4000);
  EXPECT_EQ(Entered(), "0001000");

  // The edit is open again: Up edits the digit instead of doing nothing.
  Press({Button::kUp});
  RunForMillis(60);
  EXPECT_EQ(Entered(), "0001001");
  Finish();
  EXPECT_NEAR(board.analog().output_hz(), 1001.0, 0.5);
}

struct HeldCase {
  const char *name;
  std::vector<Button> held;
};

class EditLoopIgnoresTest : public EditLoopTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(EditLoopIgnoresTest, AnyOtherButtonDoesNothingAndPausesTheBlink) {
  StartEdit();
  ASSERT_EQ(redraws_.size(), 1u);
  const std::uint64_t held_from = board.gpio().dat_reads(4);
  std::uint8_t mask = 0;
  for (Button b : GetParam().held) mask |= sim::ButtonMask(b);
  board.buttons().HoldMask(mask);
  RunForMillis(150);  // several blink periods' worth of idle passes
  board.buttons().ReleaseAll();
  const std::uint64_t held_to = board.gpio().dat_reads(4);

  EXPECT_EQ(redraws_.size(), 1u);
  EXPECT_TRUE(CursorBlank());
  EXPECT_EQ(sweep_onoff, 0);
  EXPECT_EQ(board.display().Row(1), "     sine       ");
  EXPECT_EQ(Entered(), "0001000");

  // After the release the count goes on from where the hold stopped it (the pass that the
  // hold fell into may count on either side).
  RunUntilRedrawn(1);
  EXPECT_FALSE(CursorBlank());
  const std::uint64_t idle = (held_from - redraws_[0]) + (redraws_[1] - held_to);
  EXPECT_NEAR(static_cast<double>(idle), static_cast<double>(kHalfPeriodReads), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Held, EditLoopIgnoresTest,
                         ::testing::Values(HeldCase{"Sweep", {Button::kSweep}},
                                           HeldCase{"Cal", {Button::kCal}},
                                           HeldCase{"UpAndDown", {Button::kUp, Button::kDown}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
