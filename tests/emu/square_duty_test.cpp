// The square wave's duty readout on the emulated image, whose passes of the main loop cost
// what the ARM7TDMI's instructions cost: a pass takes as long whatever its sample, so the
// samples fall evenly over the wave, and a block of them, rounded down to a percent, shows
// the true duty wherever the block spans many periods of the wave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "app/globals.h"
#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kDac0Dat = 0xFFFF0604;
constexpr std::uint32_t kSquareStart = 0x06000000;  // the middle of the comparator's range
constexpr std::uint8_t kModeSquare = 1;             // `mode` of the square wave

class SquareDutyTest : public EmuTest {
 protected:
  std::uint32_t Global(std::size_t offset) const {
    const std::uint32_t globals = image.symbols.Find("_ZN7corvane7globalsE").value_or(0);
    EXPECT_NE(globals, 0u);
    return globals + static_cast<std::uint32_t>(offset);
  }
  std::uint32_t Counter() const {
    return engine->ReadWord(Global(offsetof(corvane::Globals, counter)));
  }
  void Call(const char *symbol) {
    ASSERT_TRUE(engine->Call(Symbol(symbol), {}, board.clock().now() + sim::TicksFromMillis(500)));
  }
  // The main screen in square mode at `hertz`, the comparator at `threshold`.
  void SquareAt(std::uint32_t hertz, std::uint32_t threshold) {
    Start();
    engine->RunUntil(sim::TicksFromMillis(7000));
    std::vector<std::uint8_t> digits(7);
    for (std::uint8_t &d : digits) {
      d = static_cast<std::uint8_t>(hertz % 10);
      hertz /= 10;
    }
    engine->WriteBytes(Global(offsetof(corvane::Globals, digit)), digits);
    Call("_ZN7corvane12SetFrequencyEv");
    engine->WriteBytes(Global(offsetof(corvane::Globals, mode)), {kModeSquare});
    Call("_ZN7corvane7SetModeEv");
    board.Write(kDac0Dat, threshold, 4);
  }
  // The percent on row 8 after each of the next `blocks` block ends; the first block after
  // the set-up is left out, since it counted against the sine's threshold.
  std::vector<int> ShownDuties(int blocks) {
    std::vector<int> shown;
    std::uint32_t last = Counter();
    for (int ends = -1; ends < blocks;) {
      engine->RunFor(sim::TicksFromMillis(2));
      const std::uint32_t now = Counter();
      // The percent is drawn just after the count starts again.
      if (now < last && ++ends > 0) {
        engine->RunFor(sim::TicksFromMillis(5));
        const std::string cells = board.display().Row(8).substr(2, 3);
        EXPECT_EQ(cells[2], '%') << cells;
        shown.push_back(std::stoi(cells.substr(0, 2)));
      }
      last = Counter();
    }
    return shown;
  }
};

// The cause: a pass that counted a high sample took four cycles longer than one that did not,
// so the high part of the wave was sampled more thinly. Every sample counted high (threshold
// at the top) and none (threshold at 0) now give the same number of passes in 10 ms.
TEST_F(SquareDutyTest, APassTakesAsLongForAHighSampleAsForALowOne) {
  SquareAt(1000, kSquareStart);
  std::vector<std::uint32_t> passes;
  for (const std::uint16_t threshold : {0xFFFF, 0x0000}) {
    // Well inside a block, past the drawing at its start: 10 ms is about 5000 of its 25600
    // samples.
    while (Counter() < 1000 || Counter() > 15000) engine->RunFor(sim::TicksFromMillis(1));
    engine->WriteBytes(
        Global(offsetof(corvane::Globals, duty)),
        {static_cast<std::uint8_t>(threshold), static_cast<std::uint8_t>(threshold >> 8)});
    const std::uint32_t before = Counter();
    engine->RunFor(sim::TicksFromMillis(10));
    passes.push_back(Counter() - before);
  }
  EXPECT_NEAR(static_cast<double>(passes[0]), static_cast<double>(passes[1]), 1.0);
  ExpectNoBusFaults();
}

struct DutyCase {
  const char *name;
  std::uint32_t hertz;
  std::uint32_t threshold;  // DAC0DAT: code 0x480 of the comparator's 0xC00 gives 62.50 %
  int lowest, highest;      // what every block may show
};

class ShownDutyTest : public SquareDutyTest, public ::testing::WithParamInterface<DutyCase> {};

TEST_P(ShownDutyTest, IsTheTrueDutyRoundedDownInEveryBlock) {
  const DutyCase &c = GetParam();
  SquareAt(c.hertz, c.threshold);
  for (const int shown : ShownDuties(4)) {
    EXPECT_GE(shown, c.lowest) << 100 * board.analog().duty_cycle() << " %";
    EXPECT_LE(shown, c.highest) << 100 * board.analog().duty_cycle() << " %";
  }
  ExpectNoBusFaults();
}

// Half way between two percents (62.50 %, 37.50 %) the count must round down to the lower
// one in every block. On a whole percent (50.00 %) or just above one (54.17 %, eight steps
// of Up from the start) a count a few samples off may land one lower; the firmware that
// sampled high samples thinly showed 48 % and 52 to 53 % there, and 61 % and 36 % for
// the first two.
INSTANTIATE_TEST_SUITE_P(Waves, ShownDutyTest,
                         ::testing::Values(DutyCase{"Wide1kHz", 1000, 0x04800000, 62, 62},
                                           DutyCase{"Wide10kHz", 10000, 0x04800000, 62, 62},
                                           DutyCase{"Wide100kHz", 100000, 0x04800000, 62, 62},
                                           DutyCase{"Narrow10kHz", 10000, 0x07800000, 37, 37},
                                           DutyCase{"Half1kHz", 1000, kSquareStart, 49, 50},
                                           DutyCase{"Wider777Hz", 777, 0x05800000, 53, 54}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
