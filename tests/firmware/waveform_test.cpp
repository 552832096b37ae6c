// Waveform modes: what Mode does to the AD9833, the output path, DAC0 and rows 1 and 8.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/firmware/dds_link_setup.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kSteppedThreshold = 0x0A300000;  // where Up and Down may have left it
const std::string kBlankRow(16, ' ');

// What the mode needs of power-up, with the firmware's functions called directly: the
// display up and clear, the AD9833 link, P1.2 an output, sine mode applied at 1000 Hz.
class WaveformTest : public FirmwareTest {
 protected:
  void SetUp() override {
    InitLcd();
    LcdClear();
    OpenDdsLink();
    GP1DAT = 0x04000000;
    SetMode();
    digit[3] = 1;
    SetFrequency();
  }

  // Puts the instrument in `from` as Mode would have, with the threshold stepped away.
  void Enter(unsigned char from) {
    mode = from;
    SetMode();
    DAC0DAT = kSteppedThreshold;
  }
  std::uint32_t Reg(std::uint32_t value) { return value; }
};

struct ModeCase {
  const char *name;
  unsigned char from;
  unsigned char to;
  std::uint16_t control;
  sim::OutputWave output;
  bool square_path;
  std::uint32_t dac_control;
  std::uint32_t threshold;
  std::string row1;
  std::string row8;
};

class ModeButtonTest : public WaveformTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeButtonTest, StepsToTheNextModeAndAppliesIt) {
  const ModeCase &c = GetParam();
  Enter(c.from);
  ModeButton();
  EXPECT_EQ(mode, c.to);
  EXPECT_EQ(board.dds().control(), c.control);
  EXPECT_EQ(board.analog().output_wave(), c.output);
  EXPECT_EQ(board.analog().square_path(), c.square_path);
  EXPECT_EQ(Reg(DAC0CON), c.dac_control);
  EXPECT_EQ(Reg(DAC0DAT), c.threshold);
  EXPECT_EQ(board.display().Row(1), c.row1);  // nothing left of a longer name
  EXPECT_EQ(board.display().Row(8), c.row8);
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, ModeButtonTest,
    ::testing::Values(ModeCase{"SineToSquareRestartsTheThreshold", MODE_SINE, MODE_SQUARE, 0x2002,
                               sim::OutputWave::kSquare, true, 0x12, 0x06000000, "    square      ",
                               "           DutyC"},
                      ModeCase{"SquareToTriangleLeavesTheThreshold", MODE_SQUARE, MODE_TRIANGLE,
                               0x2002, sim::OutputWave::kTriangle, false, 0x02, kSteppedThreshold,
                               "    triangle    ", kBlankRow},
                      ModeCase{"TriangleToSine", MODE_TRIANGLE, MODE_SINE, 0x2000,
                               sim::OutputWave::kSine, false, 0x02, kSteppedThreshold,
                               "     sine       ", kBlankRow}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WaveformTest, SquareOnTheSweepScreenLeavesRow8AsItWas) {
  sweep_onoff = 1;
  ModeButton();  // sine to square
  EXPECT_EQ(board.display().Row(1), "    square      ");
  EXPECT_EQ(board.display().Row(8), kBlankRow);
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSquare);
}

TEST_F(WaveformTest, AModeOutsideTheThreeTouchesNoHardwareAndBlanksTheName) {
  Enter(MODE_SQUARE);
  const std::size_t words = board.dds().words().size();
  mode = 3;
  SetMode();
  EXPECT_EQ(board.dds().words().size(), words);
  EXPECT_TRUE(board.analog().square_path());
  EXPECT_EQ(Reg(DAC0CON), 0x12u);
  EXPECT_EQ(Reg(DAC0DAT), kSteppedThreshold);
  EXPECT_EQ(board.display().Row(1), kBlankRow);
  EXPECT_EQ(board.display().Row(8), "           DutyC");
}

// A sweep's FIQ writes the chip too: the control word must go out with the Timer2 source
// held off, and the source must come back exactly as it was.
class ModeChangeDuringSweepTest : public WaveformTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(ModeChangeDuringSweepTest, HoldsTheTimerSourceOffForTheTransferOnly) {
  const bool sweeping = GetParam();
  FIQEN = sweeping ? WAKEUP_TIMER_BIT : 0;
  std::vector<std::uint32_t> enabled_while_sending;
  board.spi().AddByteListener([&](const sim::SpiByte &) {
    enabled_while_sending.push_back(board.fiq().enabled() & WAKEUP_TIMER_BIT);
  });
  ModeButton();
  EXPECT_EQ(enabled_while_sending, std::vector<std::uint32_t>(2, 0));
  EXPECT_EQ(Reg(FIQEN) & WAKEUP_TIMER_BIT, sweeping ? WAKEUP_TIMER_BIT : 0u);
  EXPECT_EQ(board.dds().control(), TRIANGLEF0P0);
}

INSTANTIATE_TEST_SUITE_P(Sweep, ModeChangeDuringSweepTest, ::testing::Bool(), [](const auto &info) {
  return std::string(info.param ? "Running" : "Stopped");
});

}  // namespace
}  // namespace corvane::testing
