// The ADC's samples worked out the cheap way (a table sine, no division): every estimate
// within its bound, and every code the same as the full computation's, over the outputs the
// firmware makes and the ones where the estimate must give way.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "sim/board.h"
#include "sim/table_sine.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

using testing::SendWord;

constexpr std::uint32_t kGp1Dat = 0xFFFFF430, kDac0con = 0xFFFF0600, kDac0dat = 0xFFFF0604;
constexpr double kPi = 3.14159265358979323846;

TEST(TableSine, StaysWithinItsErrorOfStdSin) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> turn(0, 1);
  double worst = 0;
  for (int i = 0; i <= 2000000; ++i) {
    // Evenly spaced turns (every table point and the steps half way between them) and
    // random ones, 1 itself included.
    const double x = (i % 2 == 0) ? (i / 2) / 1000000.0 : turn(random);
    worst = std::max(worst, std::abs(TableSine(x) - std::sin(2 * kPi * x)));
  }
  EXPECT_LE(worst, kTableSineError);
  EXPECT_EQ(TableSine(0), 0.0);
}

// The AD9833 set up through its link, P1.2 choosing the output path, DAC0 the threshold.
struct OutputCase {
  const char *name;
  std::uint16_t control;    // the AD9833's control word after the frequency
  std::uint32_t frequency;  // FREQ0, 28 bits
  bool square_path;         // P1.2 low: the comparator's square
  std::uint32_t dac0dat;    // the threshold on the square path
  double seconds_later;     // how far the samples lie past the last word (the phase's size)
  std::function<void(Board &)> also;  // a probe, noise, ...
  double tight_share;  // at least this share of samples has an estimate within 1e-9 V
};

// Hertz to the FREQ0 word with the factory multiplier, as the firmware works it out.
constexpr std::uint32_t Word(std::uint64_t hz) {
  return static_cast<std::uint32_t>(hz * 234562 >> 16);
}

class SampleEstimateTest : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override {
    const OutputCase &c = GetParam();
    if (c.also) c.also(board_);
    testing::SetUpSpi(board_);
    SendWord(board_, 0x2100);  // B28 and RESET
    SendWord(board_, static_cast<std::uint16_t>(0x4000 | (c.frequency & 0x3FFF)));
    SendWord(board_, static_cast<std::uint16_t>(0x4000 | (c.frequency >> 14)));
    SendWord(board_, c.control);
    board_.Write(kGp1Dat, c.square_path ? 0x04000000 : 0x04040000, 4);
    board_.Write(kDac0con, 0x12, 4);
    board_.Write(kDac0dat, c.dac0dat, 4);
  }
  Board board_;
};

TEST_P(SampleEstimateTest, EstimatesKeepTheirBoundsAndCodesAreThoseOfTheFullComputation) {
  const OutputCase &c = GetParam();
  const Ad9833 &dds = board_.dds();
  const AnalogBoard &analog = board_.analog();
  const Adc &adc = board_.adc();
  const Ticks t0 = board_.clock().now() + TicksFromSeconds(c.seconds_later);
  constexpr int kSamples = 200000;
  int tight = 0, code_mismatches = 0;
  for (int i = 0; i < kSamples; ++i) {
    // 37 ticks apart: not a divisor of any period, so the samples walk through the phases.
    const Ticks t = t0 + Ticks{37} * i;
    double swing = 0, swing_error = 0;
    if (dds.EstimateSwing(t, swing, swing_error)) {
      ASSERT_LE(std::abs(swing - (dds.Normalized(t) - 0.5)), swing_error) << "sample " << i;
    }
    double volts = 0, error = 0;
    if (analog.EstimateAdcInput(0, t, volts, error)) {
      ASSERT_LE(std::abs(volts - analog.AdcInputVolts(0, t)), error) << "sample " << i;
      if (error < 1e-9) ++tight;
    }
    code_mismatches += adc.CodeAt(0, t) != Adc::Quantize(analog.AdcInputVolts(0, t));
  }
  EXPECT_EQ(code_mismatches, 0);
  EXPECT_GE(tight, c.tight_share * kSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SampleEstimateTest,
    ::testing::Values(
        // What the main screen measures: the firmware's three waves at 1 kHz.
        OutputCase{"sine", 0x2000, Word(1000), false, 0, 1, nullptr, 0.99},
        OutputCase{"triangle", 0x2002, Word(1000), false, 0, 1, nullptr, 0.99},
        OutputCase{"square", 0x2002, Word(1000), true, 0x06000000, 1, nullptr, 0.99},
        // A threshold near the triangle's top: many samples close to the comparator's edge.
        OutputCase{"square_narrow", 0x2002, Word(1000), true, 0x0BFF0000, 1, nullptr, 0.99},
        // The top frequency an hour after the last word: 3.6e10 cycles, whose rounding moves
        // the estimate by about 1e-5 V; its bound must cover that.
        OutputCase{"sine_top_an_hour_on", 0x2000, Word(9999999), false, 0, 3600, nullptr, 0},
        // A phase too large for a cheap fraction: every sample computed in full.
        OutputCase{"sine_far_phase", 0x2000, 0x0FFFFFFF, false, 0, 1e9, nullptr, 0},
        // No estimate for the MSB's steps; none needed for a probe, a reset or no power.
        OutputCase{"msb", 0x2028, Word(1000), false, 0, 1, nullptr, 0},
        OutputCase{"probe", 0x2000, Word(1000), false, 0, 1,
                   [](Board &b) { b.analog().set_probe(5.0); }, 1},
        OutputCase{"reset", 0x2100, Word(1000), false, 0, 1, nullptr, 1},
        OutputCase{"unpowered", 0x2000, Word(1000), false, 0, 1,
                   [](Board &b) { b.InjectPowerLossAt(TicksFromSeconds(0.5)); }, 1}),
    [](const ::testing::TestParamInfo<OutputCase> &info) { return std::string(info.param.name); });

TEST(SampleEstimate, GivesWayToNoiseAndToTimesBeforeTheLastWord) {
  BoardOptions options;
  options.noise_volts = 0.05;
  options.noise_seed = 3;
  for (const bool noisy : {true, false}) {
    Board board(noisy ? options : BoardOptions{});
    testing::SetUpSpi(board);
    for (std::uint16_t word : {0x2100, 0x4000 | 3579, 0x4000, 0x2000}) SendWord(board, word);
    const Ticks now = board.clock().now();
    double volts = 0, error = 0;
    // Noise: no estimate at all. A time before the last word: the chip's present setting
    // extrapolated backwards, which only the full computation does.
    const Ticks t = noisy ? now + 100 : now - 100;
    EXPECT_FALSE(board.analog().EstimateAdcInput(0, t, volts, error));
    EXPECT_EQ(board.adc().CodeAt(0, t), Adc::Quantize(board.analog().AdcInputVolts(0, t)));
  }
}

}  // namespace
}  // namespace corvane::sim
