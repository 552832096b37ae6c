// The output path, the comparator's duty cycle and the counter, with the AD9833 driven over
// SPI as the firmware drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "sim/board.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

// Drives the analog board through register writes and SPI words, then compares what its model
// reports (wave, duty, counter frequency) with the volts it gives at chosen times. The fixture
// leaves a signal near 1 kHz running, and Square or Direct then picks the path to the output. The
// voltage helpers ask for times ahead of the clock without moving it, so a path must be set up
// before they are called. The noise test stands apart, building a fresh board for each run.
constexpr std::uint32_t kGp1Dat = hw::GP1DAT_ADDR, kGp1Set = hw::GP1SET_ADDR,
                        kGp1Clr = hw::GP1CLR_ADDR;
constexpr std::uint32_t kDac0con = hw::DAC0CON_ADDR, kDac0dat = hw::DAC0DAT_ADDR;

class AnalogBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SetUpSpi(board);
    testing::SendWord(board, 0x0100);
    testing::SendWord(board, 0x2000);
    // 1000 Hz with the factory multiplier: word (1000 x 234562) >> 16 = 3579.
    testing::SendWord(board, 0x4000 | 3579);
    // The high half is zero because 3579 fits in the low 14 bits, but it must still be sent: with
    // B28 set, FREQ0 changes only when the pair is complete.
    testing::SendWord(board, 0x4000);
    board.Write(kGp1Dat, 0x04000000, 4);  // P1.2 output
  }
  // The comparator squares the DDS's triangle against DAC0, whose code sits from bit 16 up:
  // 0x06000000 is code 1536. P1.2 (bit 18 of the clear register) goes low for this path and high
  // for Direct.
  void Square(std::uint32_t dac0dat) {
    testing::SendWord(board, 0x2002);
    board.Write(kGp1Clr, 0x00040000, 4);
    board.Write(kDac0con, 0x12, 4);
    board.Write(kDac0dat, dac0dat, 4);
  }
  void Direct(std::uint16_t control) {
    testing::SendWord(board, control);
    board.Write(kGp1Set, 0x00040000, 4);
    board.Write(kDac0con, 0x02, 4);
  }
  // Share of one output period spent high, sampled finely.
  double MeasuredHigh() {
    // Needs a nonzero output_hz(), so a wave must be running.
    const Ticks period = TicksFromSeconds(1 / board.analog().output_hz());
    const Ticks t0 = board.clock().now();
    int high = 0;
    // 6 V is midway between the square's two levels. Multiplying before dividing keeps the sample
    // times from drifting by a rounded step.
    for (int i = 0; i < 1000; ++i) high += board.analog().OutputVolts(t0 + period * i / 1000) > 6;
    return high / 1000.0;
  }
  // Lowest and highest output over `count` points `step` apart from now.
  std::pair<double, double> Swing(Ticks step, int count) {
    const Ticks t0 = board.clock().now();
    // Starting values outside any expected voltage, so the first sample replaces both; a `count`
    // of zero would return them as they are.
    double low = 99, high = -99;
    for (int i = 0; i < count; ++i) {
      const double v = board.analog().OutputVolts(t0 + step * i);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    return {low, high};
  }
  Board board;
};

struct DutyCase {
  std::uint32_t dac0dat;
  double duty;
};

class DutyTest : public AnalogBoardTest, public ::testing::WithParamInterface<DutyCase> {};

TEST_P(DutyTest, ThresholdSetsTheSquaresDuty) {
  Square(GetParam().dac0dat);
  EXPECT_TRUE(board.analog().square_path());
  EXPECT_NEAR(board.analog().duty_cycle(), GetParam().duty, 1e-3);
  EXPECT_NEAR(MeasuredHigh(), GetParam().duty, 0.01);
}

// Duty is 1 - code / 3072: 0x0300 is 768, giving 0.75.
INSTANTIATE_TEST_SUITE_P(Codes, DutyTest,
                         ::testing::Values(DutyCase{0x06000000, 0.5},  // SetMode's level
                                           DutyCase{0x00800000, 1 - 128.0 / 3072},  // Up's end
                                           DutyCase{0x03000000, 0.75},
                                           DutyCase{0x0BF00000, 1 - 3056.0 / 3072}));

TEST_F(AnalogBoardTest, SquarePathSwingsZeroToTwelveVolts) {
  Square(0x06000000);
  EXPECT_EQ(board.analog().output_wave(), OutputWave::kSquare);
  EXPECT_NEAR(board.analog().output_hz(), 1000, 0.3);
  // 200 steps of 5 us span 1 ms, about one whole period, so both levels are met.
  const auto [low, high] = Swing(TicksFromMicros(5), 200);
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, AnalogBoard::kSquareHighVolts);
}

TEST_F(AnalogBoardTest, ThresholdAboveTheSwingLeavesASteadyLevel) {
  // Code 0x0C00 is 3072, the top of the triangle, so the duty is exactly 0 and there are no edges
  // to count.
  Square(0x0C000000);  // Down's end
  EXPECT_EQ(board.analog().duty_cycle(), 0.0);
  EXPECT_EQ(board.analog().output_wave(), OutputWave::kOff);
  EXPECT_EQ(board.analog().counter_hz(), 0.0);
}

TEST_F(AnalogBoardTest, DirectPathCarriesSineAndTriangleAtFiveVoltsPeak) {
  for (auto [control, wave] : {std::pair{std::uint16_t{0x2000}, OutputWave::kSine},
                               std::pair{std::uint16_t{0x2002}, OutputWave::kTriangle}}) {
    Direct(control);
    EXPECT_EQ(board.analog().output_wave(), wave);
    const auto [low, high] = Swing(TicksFromMicros(1), 1000);
    EXPECT_NEAR(high, 5.0, 0.01);
    EXPECT_NEAR(low, -5.0, 0.01);
  }
}

TEST_F(AnalogBoardTest, CounterReadsTheTrueFrequencyAndNothingThroughTheProbe) {
  Direct(0x2000);
  // The word's truncation leaves about 999.963 Hz, not 1000.
  EXPECT_DOUBLE_EQ(board.analog().counter_hz(), 3579 * 65536.0 / 234562);
  board.analog().set_probe(12.0);
  EXPECT_EQ(board.analog().counter_hz(), 0.0);
  EXPECT_EQ(board.analog().OutputVolts(board.clock().now()), 12.0);
  board.analog().set_probe(std::nullopt);
  testing::SendWord(board, 0x0100);  // reset: mid-scale
  EXPECT_EQ(board.analog().output_wave(), OutputWave::kOff);
  EXPECT_EQ(board.analog().OutputVolts(board.clock().now()), 0.0);
}

TEST(AnalogNoise, OffUnlessAskedAndRepeatableBySeed) {
  auto codes = [](const BoardOptions &options) {
    Board board(options);
    // The probe holds the input constant, so any spread between samples is noise.
    board.analog().set_probe(0.0);
    std::vector<double> volts;
    for (Ticks t = 0; t < 100; ++t) volts.push_back(board.analog().AdcInputVolts(0, t));
    return volts;
  };
  const std::vector<double> clean = codes({});
  EXPECT_TRUE(std::all_of(clean.begin(), clean.end(), [&](double v) { return v == clean[0]; }));
  BoardOptions noisy;
  noisy.noise_seed = 7;
  noisy.noise_volts = 0.1;
  const std::vector<double> seven = codes(noisy);
  EXPECT_EQ(codes(noisy), seven);
  EXPECT_NE(seven, clean);
  noisy.noise_seed = 8;
  EXPECT_NE(codes(noisy), seven);
}

}  // namespace
}  // namespace corvane::sim
