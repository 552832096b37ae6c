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
                                           DelayCase{1000, 8345}, DelayCase{2000000, 16695649},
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

// The main loop's dispatch is the same in both display builds; it runs in one.
#if !defined(CORVANE_DISPLAY_ORMIDAN)

// The main loop after power-up, with the waveform mode and the threshold set by hand.
class MainLoopTest : public FirmwareTest {
 protected:
  void SetUp() override { RunForMillis(7500); }  // the boot ends at about 7.0 s
  void Prepare(unsigned char waveform, std::uint32_t threshold) {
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

constexpr StepCase kSteps[] = {
    {"Up lowers it in square", MODE_SQUARE, kStart, sim::Button::kUp, 0x05F00000},
    {"Down raises it in square", MODE_SQUARE, kStart, sim::Button::kDown, 0x06100000},
    {"Up stops at the lower bound", MODE_SQUARE, 0x00800000, sim::Button::kUp, 0x00800000},
    {"Up just above the bound", MODE_SQUARE, 0x00810000, sim::Button::kUp, 0x00710000},
    {"Down stops at the upper bound", MODE_SQUARE, 0x0BFF0000, sim::Button::kDown, 0x0BFF0000},
    {"Down just below the bound", MODE_SQUARE, 0x0BFE0000, sim::Button::kDown, 0x0C0E0000},
    {"Up ignored in sine", MODE_SINE, kStart, sim::Button::kUp, kStart},
    {"Down ignored in triangle", MODE_TRIANGLE, kStart, sim::Button::kDown, kStart},
};

TEST_F(MainLoopTest, OnePassOfUpOrDownStepsTheThresholdOnceAndWaits200ms) {
  for (const StepCase &c : kSteps) {
    SCOPED_TRACE(c.name);
    Prepare(c.waveform, c.from);
    const std::uint64_t spins = engine.spin_iterations();
    Hold({c.button}, 150);  // one pass: the next would start after the 200 ms wait
    EXPECT_EQ(threshold(), c.to);
    RunForMillis(100);  // the rest of the wait, which every mode waits alike
    EXPECT_EQ(engine.spin_iterations() - spins, 1669562u);
  }
}

TEST_F(MainLoopTest, HoldingDownRaisesTheThresholdEveryPassUpToItsBound) {
  Prepare(MODE_SQUARE, kStart);
  Hold({sim::Button::kDown}, 1050);  // passes at 0, 200, ... 1000 ms
  EXPECT_EQ(threshold(), kStart + 6 * 0x00100000u);
  Hold({sim::Button::kDown}, 20000);
  EXPECT_EQ(threshold(), 0x0C000000u);
}

TEST_F(MainLoopTest, LeftRightAndChordsDoNothing) {
  Prepare(MODE_SQUARE, kStart);
  const std::uint64_t spins = engine.spin_iterations();
  const std::uint64_t words = board.dds().words().size();
  for (auto chord : {std::initializer_list<sim::Button>{sim::Button::kLeft},
                     {sim::Button::kRight},
                     {sim::Button::kUp, sim::Button::kDown},
                     {sim::Button::kSet, sim::Button::kMode},
                     {sim::Button::kSweep, sim::Button::kCal}}) {
    Hold(chord, 100);
  }
  EXPECT_EQ(threshold(), kStart);
  EXPECT_EQ(board.dds().words().size(), words);
  EXPECT_EQ(engine.spin_iterations(), spins);  // no action ran, so no action's wait either
}

#endif

}  // namespace
}  // namespace corvane::testing
