// Sampling blocks and the square wave's duty cycle: the block mechanics on a
// fresh board, and the shown duty on the running instrument.
#include <cstdlib>
#include <string>

#include "app/screen_text.h"
#include "tests/firmware/front_panel_session.h"

namespace corvane::testing {
namespace {

// Measurements called straight from the test, with the ADC converting as the
// power-up leaves it and the probe holding the input at one level.
class BlockTest : public DisplayTest {
 protected:
  void SetUp() override {
    board.clock().set_clock_divider(0);
    BringUp();
    DrawText(clearrow8);  // a known row 8 to tell drawn cells from untouched ones
    REFCON = 0x01;
    ADCCP = 0x00;
    ADCCN = 0x01;
    ADCCON = 0x4A4;
    Delay(100);
    // The block as power-up leaves it.
    counter = 0;
    dutycycle = 0;
    maximum = 0;
    minimum = 0xFFFF;
    duty = 0;
  }
  void Sample(unsigned int times) {
    for (unsigned int i = 0; i < times; ++i) Measurements();
  }
  std::string DutyCells() { return panel().Row(8).substr(2, 3); }
};

TEST_F(BlockTest, TheBlockEndsOnItsLastSampleAndCountsAgainstTheLastMidpoint) {
  board.analog().set_probe(12.0);
  mode = MODE_SQUARE;
  Sample(NMBROFSMBLS - 1);
  EXPECT_EQ(counter, NMBROFSMBLS - 1);
  EXPECT_EQ(DutyCells(), "   ");
  const unsigned short high = minimum;
  ASSERT_EQ(maximum, high);  // a steady level
  // As if the block had seen the output low as well: an edge.
  maximum = 2231;

  // The first block counts against a threshold of 0, which no sample reaches.
  Sample(1);
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(duty, 2231 - ((2231 - high) >> 1));
  EXPECT_EQ(DutyCells(), "00%");
  EXPECT_EQ(dutycycle, 0u);

  // Against that midpoint every sample of the next block counts as high.
  Sample(NMBROFSMBLS - 1);
  maximum = 2231;
  Sample(1);
  EXPECT_EQ(DutyCells(), "100");
}

// A block without an edge says nothing through its count (every sample meets a threshold
// at its own level); the level itself says whether the output sits high or low.
struct SteadyCase {
  double volts;
  const char *cells;
};

class SteadyLevelTest : public BlockTest, public ::testing::WithParamInterface<SteadyCase> {};

TEST_P(SteadyLevelTest, ShowsZeroWhenLowAndAHundredWhenHigh) {
  board.analog().set_probe(GetParam().volts);
  mode = MODE_SQUARE;
  for (int block = 0; block < 2; ++block) {
    Sample(NMBROFSMBLS);
    EXPECT_EQ(DutyCells(), GetParam().cells) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SteadyLevelTest,
                         ::testing::Values(SteadyCase{0.0, "00%"}, SteadyCase{5.9, "00%"},
                                           SteadyCase{6.1, "100"}, SteadyCase{12.0, "100"}),
                         [](const auto &info) {
                           return std::to_string(static_cast<int>(info.param.volts * 10)) +
                                  "Decivolts";
                         });

TEST_F(BlockTest, TheThresholdIsTheMidpointRoundedTowardTheMaximum) {
  board.analog().set_probe(0.0);  // a code between the two planted extremes
  counter = NMBROFSMBLS - 1;
  maximum = 4000;
  minimum = 1;
  Sample(1);
  EXPECT_EQ(duty, 2001);
}

TEST_F(BlockTest, OutsideSquareModeRowEightStaysAndTheCountStillClears) {
  board.analog().set_probe(0.0);
  mode = MODE_TRIANGLE;
  counter = NMBROFSMBLS - 1;
  dutycycle = 12345;
  Sample(1);
  EXPECT_EQ(panel().Row(8), std::string(16, ' '));
  EXPECT_EQ(dutycycle, 0u);
}

struct DutyCase {
  unsigned int high_samples;
  const char *cells;
};

class ShowDutyCycleTest : public BlockTest, public ::testing::WithParamInterface<DutyCase> {};

TEST_P(ShowDutyCycleTest, ShowsThePercentInColumnsThreeToFive) {
  dutycycle = GetParam().high_samples;
  ShowDutyCycle();
  EXPECT_EQ(panel().Row(8), "  " + std::string(GetParam().cells) + std::string(11, ' '));
  EXPECT_EQ(dutycycle, GetParam().high_samples >> 8);
}

INSTANTIATE_TEST_SUITE_P(Counts, ShowDutyCycleTest,
                         ::testing::Values(DutyCase{0, "00%"}, DutyCase{255, "00%"},
                                           DutyCase{2560, "10%"}, DutyCase{12160, "47%"},
                                           DutyCase{25599, "99%"}, DutyCase{25600, "100"}),
                         [](const auto &info) {
                           return std::to_string(info.param.high_samples) + "HighSamples";
                         });

// The instrument as a user runs it, in square mode after power-up.
class SquareDutyTest : public FrontPanelSession {
 protected:
  void SetUp() override {
    RunInTheEpsonBuildOnly();
    if (IsSkipped()) return;
    Boot();
    WaitForBlockEnds(2);
    ASSERT_EQ(Row(8), std::string(16, ' ')) << "sine mode shows no duty cycle";
    Tap(sim::Button::kMode);
    ASSERT_EQ(mode, MODE_SQUARE);
  }
  // Held, the key steps the threshold once every 200 ms pass of the main loop.
  void StepThreshold(sim::Button key, int steps) {
    board.buttons().Hold({key});
    RunForMillis(200 * (steps - 1) + 100);
    board.buttons().ReleaseAll();
    RunUntilButtonsRead();
  }
  int ShownDuty() {
    const std::string row = Row(8);
    EXPECT_EQ(row.substr(11, 5), "DutyC");
    return std::atoi(row.substr(2, 3).c_str());
  }
};

TEST_F(SquareDutyTest, UpRaisesAndDownLowersTheShownDutyUntilSquareModeEnds) {
  WaitForBlockEnds(2);
  const int middle = ShownDuty();
  EXPECT_NEAR(middle, 50, 10);

  StepThreshold(sim::Button::kUp, 8);
  WaitForBlockEnds(2);
  EXPECT_GT(ShownDuty(), middle);

  StepThreshold(sim::Button::kDown, 16);
  WaitForBlockEnds(2);
  EXPECT_LT(ShownDuty(), middle);

  Tap(sim::Button::kMode);  // to triangle: no duty cycle shown any more
  WaitForBlockEnds(2);
  EXPECT_EQ(Row(8), std::string(16, ' '));
}

// The threshold at the top of the comparator's swing, where Down stops: the square
// output sits at 0 V, with no edge, and reads 0 %.
TEST_F(SquareDutyTest, AnOutputStuckLowReadsZero) {
  DAC0DAT = 0x0C000000;
  ASSERT_EQ(board.analog().output_wave(), sim::OutputWave::kOff);
  WaitForBlockEnds(2);
  EXPECT_EQ(ShownDuty(), 0);
  EXPECT_EQ(Row(8).substr(2, 3), "00%");
}

// A handler stops the sampling; the block it interrupted goes on with its
// counts and its extremes when the main loop samples again.
TEST_F(SquareDutyTest, ABlockInterruptedByAHandlerResumesWithItsCounts) {
  WaitForBlockEnds(1);
  OpenMenu();
  // 100 samples short of the block end, and a high count and an extreme that
  // the block keeps only if nothing restarts it: whatever the last 100 samples
  // are, it shows 99 %.
  counter = NMBROFSMBLS - 100;
  dutycycle = NMBROFSMBLS - 200;
  maximum = 4095;
  RunForMillis(20);
  EXPECT_EQ(counter, NMBROFSMBLS - 100) << "no samples while the menu is open";

  board.buttons().Hold({sim::Button::kCal});
  RunForMillis(100);
  board.buttons().ReleaseAll();
  WaitForBlockEnds(1);  // the resumed block, 100 samples after the main loop samples again
  EXPECT_EQ(Row(8).substr(2, 3), "99%");
  EXPECT_EQ(VoltageOnRow(7), "-11.62v");
}

}  // namespace
}  // namespace corvane::testing
