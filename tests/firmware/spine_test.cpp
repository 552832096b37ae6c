// The main loop's dispatch and the calibrated busy-wait, on the simulated board.
#include <cstdint>
#include <string>

#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

struct DelayCase {
  int usec;
  std::uint64_t iterations;
};

class DelayTest : public FirmwareTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayTest, RunsTheLoopAsOftenAsItsCountRuleSays) {
  board.clock().set_clock_divider(0);
  const std::uint64_t before = engine.spin_iterations();
  Delay(GetParam().usec);
  EXPECT_EQ(engine.spin_iterations() - before, GetParam().iterations);
}

INSTANTIATE_TEST_SUITE_P(CountRule, DelayTest,
                         ::testing::Values(DelayCase{0, 0}, DelayCase{-1, 0},
                                           DelayCase{-2000000, 0}, DelayCase{1, 5},
                                           DelayCase{1000, 8345},
                                           DelayCase{2000000, 16695649},
                                           DelayCase{11184810, 93368846}),
                         [](const auto &info) {
                           const int us = info.param.usec;
                           return (us < 0 ? "minus" : "") + std::to_string(us < 0 ? -us : us) +
                                  "us";
                         });

TEST_F(FirmwareTest, DelayOfAMillisecondTakesAMillisecondAtTheFullCoreClock) {
  board.clock().set_clock_divider(0);
  const sim::Ticks before = board.clock().now();
  Delay(1000);
  const double us = sim::SecondsFromTicks(board.clock().now() - before) * 1e6;
  EXPECT_NEAR(us, 1000.0, 10.0);
}

constexpr std::uint32_t kStart = 0x06000000;  // the threshold that square mode starts from

// The main loop after power-up, with the waveform mode and the threshold set by hand.
class MainLoopTest : public FirmwareTest {
 protected:
  void BootInto(unsigned char waveform, std::uint32_t threshold) {
    RunForMillis(8000);
    mode = waveform;
    DAC0DAT = threshold;
  }
  // Holds the buttons for `ms` and releases them again.
  void Hold(std::initializer_list<sim::Button> buttons, std::uint64_t ms) {
    board.buttons().Hold(buttons);
    RunForMillis(ms);
    board.buttons().ReleaseAll();
  }
  std::uint32_t threshold() { return DAC0DAT; }
};

struct StepCase {
  const char *name;
  unsigned char waveform;
  std::uint32_t from;
  sim::Button button;
  std::uint32_t to;
};

class ThresholdStepTest : public MainLoopTest,
                          public ::testing::WithParamInterface<StepCase> {};

TEST_P(ThresholdStepTest, OnePassStepsOnceAndWaits200ms) {
  const StepCase &c = GetParam();
  BootInto(c.waveform, c.from);
  const std::uint64_t spins = engine.spin_iterations();
  Hold({c.button}, 150);  // one pass: the next would start after the 200 ms wait
  EXPECT_EQ(threshold(), c.to);
  // Every mode waits the same 200 ms after Up or Down.
  EXPECT_EQ(engine.spin_iterations() - spins, 1669562u);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ThresholdStepTest,
    ::testing::Values(
        StepCase{"UpLowersInSquare", MODE_SQUARE, kStart, sim::Button::kUp, 0x05F00000},
        StepCase{"DownRaisesInSquare", MODE_SQUARE, kStart, sim::Button::kDown, 0x06100000},
        StepCase{"UpStopsAtLowerBound", MODE_SQUARE, 0x00800000, sim::Button::kUp, 0x00800000},
        StepCase{"UpJustAboveBound", MODE_SQUARE, 0x00810000, sim::Button::kUp, 0x00710000},
        StepCase{"DownStopsAtUpperBound", MODE_SQUARE, 0x0BFF0000, sim::Button::kDown,
                 0x0BFF0000},
        StepCase{"DownJustBelowBound", MODE_SQUARE, 0x0BFE0000, sim::Button::kDown,
                 0x0C0E0000},
        StepCase{"UpIgnoredInSine", MODE_SINE, kStart, sim::Button::kUp, kStart},
        StepCase{"DownIgnoredInTriangle", MODE_TRIANGLE, kStart, sim::Button::kDown, kStart}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainLoopTest, HoldingDownRaisesTheThresholdEveryPassUpToItsBound) {
  BootInto(MODE_SQUARE, kStart);
  Hold({sim::Button::kDown}, 1050);  // passes at 0, 200, ... 1000 ms
  EXPECT_EQ(threshold(), kStart + 6 * 0x00100000u);
  Hold({sim::Button::kDown}, 20000);
  EXPECT_EQ(threshold(), 0x0C000000u);
}

TEST_F(MainLoopTest, LeftRightAndChordsDoNothing) {
  BootInto(MODE_SQUARE, kStart);
  const std::uint64_t spins = engine.spin_iterations();
  for (auto chord : {std::initializer_list<sim::Button>{sim::Button::kLeft},
                     {sim::Button::kRight},
                     {sim::Button::kUp, sim::Button::kDown},
                     {sim::Button::kSet, sim::Button::kMode},
                     {sim::Button::kSweep, sim::Button::kCal}}) {
    Hold(chord, 500);
  }
  EXPECT_EQ(threshold(), kStart);
  EXPECT_EQ(engine.spin_iterations(), spins);  // no action ran, so no action's wait either
}

}  // namespace
}  // namespace corvane::testing
