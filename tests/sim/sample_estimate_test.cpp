// The ADC's samples worked out the cheap way (a table sine, no division): every estimate
// within its bound, and every code the same as the full computation's, over the outputs the
// firmware makes and the ones where the estimate must give way.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "sim/board.h"
#include "sim/parts/table_sine.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

using testing::SendWord;

constexpr std::uint32_t kGp1Dat = hw::GP1DAT_ADDR, kDac0con = hw::DAC0CON_ADDR,
                        kDac0dat = hw::DAC0DAT_ADDR;
constexpr double kPi = 3.14159265358979323846;

// The swing from mid-scale that a phase line gives at `t` (std::sin for the sine), and the
// bound on its distance from Normalized(t) - 0.5 that the line's bound on the phase makes.
void SwingOfLine(const DdsPhaseLine &line, DdsWave wave, Ticks t, double &swing, double &bound) {
  const std::uint64_t phase = line.start + line.step * (t - line.from);
  const double turns = static_cast<double>(phase) / 18446744073709551616.0;
  const double phase_bound =
      line.error + line.error_per_tick * static_cast<double>(t - line.from) + 1e-16;
  if (wave == DdsWave::kSine) {
    swing = 0.5 * std::sin(2 * kPi * turns);
    bound = kPi * phase_bound + 1e-15;
  } else {
    swing = turns < 0.5 ? 2 * turns - 0.5 : 1.5 - 2 * turns;
    bound = 2 * phase_bound + 1e-15;
  }
}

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
  // ... and at least this share a phase line whose swing lies within 1e-10 of the output's
  double tight_line_share = 0;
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
  int tight = 0, tight_lines = 0, code_mismatches = 0;
  for (int i = 0; i < kSamples; ++i) {
    // 37 ticks apart: not a divisor of any period, so the samples walk through the phases.
    const Ticks t = t0 + Ticks{37} * i;
    double swing = 0, swing_error = 0;
    if (dds.EstimateSwing(t, swing, swing_error)) {
      ASSERT_LE(std::abs(swing - (dds.Normalized(t) - 0.5)), swing_error) << "sample " << i;
    }
    DdsPhaseLine line{};
    if (dds.PhaseLine(line) && t >= line.from) {
      double line_swing = 0, bound = 0;
      SwingOfLine(line, dds.wave(), t, line_swing, bound);
      ASSERT_LE(std::abs(line_swing - (dds.Normalized(t) - 0.5)), bound) << "sample " << i;
      if (bound < 1e-10) ++tight_lines;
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
  EXPECT_GE(tight_lines, c.tight_line_share * kSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SampleEstimateTest,
    ::testing::Values(
        // What the main screen measures: the firmware's three waves at 1 kHz.
        OutputCase{"sine", 0x2000, Word(1000), false, 0, 1, nullptr, 0.99, 1},
        OutputCase{"triangle", 0x2002, Word(1000), false, 0, 1, nullptr, 0.99, 1},
        OutputCase{"square", 0x2002, Word(1000), true, 0x06000000, 1, nullptr, 0.99},
        // A threshold near the triangle's top: many samples close to the comparator's edge.
        OutputCase{"square_narrow", 0x2002, Word(1000), true, 0x0BFF0000, 1, nullptr, 0.99},
        // The top frequency an hour after the last word: 3.6e10 cycles, whose rounding moves
        // the estimate by about 1e-5 V; its bound must cover that.
        OutputCase{"sine_top_an_hour_on", 0x2000, Word(9999999), false, 0, 3600, nullptr, 0},
        OutputCase{"triangle_top_an_hour_on", 0x2002, Word(9999999), false, 0, 3600, nullptr, 0},
        // A phase offset (PHASE0 at a quarter turn).
        OutputCase{"sine_phase_offset", 0x2000, Word(1000), false, 0, 1,
                   [](Board &b) {
                     testing::SetUpSpi(b);
                     SendWord(b, 0xC400);
                   },
                   0.99, 1},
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

// The ADC keeps the sine's line from one sample to the next: each change of the chip or of
// the path it reaches the ADC by must show in the very next samples.
struct ChangeCase {
  const char *name;
  std::function<void(Board &)> change;
};

class SampleLineChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SampleLineChangeTest, CodesFollowTheChangeAtOnce) {
  Board board;
  testing::SetUpSpi(board);
  constexpr std::uint32_t kWord = Word(1000);
  for (std::uint32_t word : {0x2100u, 0x4000 | (kWord & 0x3FFF), 0x4000 | (kWord >> 14), 0x2000u}) {
    SendWord(board, static_cast<std::uint16_t>(word));
  }
  board.Write(kGp1Dat, 0x04040000, 4);  // the direct path
  board.Write(kDac0con, 0x12, 4);
  board.Write(kDac0dat, 0x06000000, 4);
  const Adc &adc = board.adc();
  const AnalogBoard &analog = board.analog();
  const auto mismatches = [&] {
    int n = 0;
    const Ticks t0 = board.clock().now();
    for (int i = 0; i < 2000; ++i) {
      const Ticks t = t0 + Ticks{37} * i;
      n += adc.CodeAt(0, t) != Adc::Quantize(analog.AdcInputVolts(0, t));
    }
    return n;
  };
  EXPECT_EQ(mismatches(), 0);
  GetParam().change(board);
  EXPECT_EQ(mismatches(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SampleLineChangeTest,
    ::testing::Values(
        ChangeCase{"frequency",
                   [](Board &b) {
                     SendWord(b, static_cast<std::uint16_t>(0x4000 | (Word(3000) & 0x3FFF)));
                     SendWord(b, static_cast<std::uint16_t>(0x4000 | (Word(3000) >> 14)));
                   }},
        ChangeCase{"phase", [](Board &b) { SendWord(b, 0xC800); }},
        ChangeCase{"triangle", [](Board &b) { SendWord(b, 0x2002); }},
        ChangeCase{"reset", [](Board &b) { SendWord(b, 0x2100); }},
        ChangeCase{"mclk", [](Board &b) { b.dds().set_mclk_hz(25e6); }},
        ChangeCase{"square_path", [](Board &b) { b.Write(kGp1Dat, 0x04000000, 4); }},
        ChangeCase{"probe", [](Board &b) { b.analog().set_probe(-3.0); }},
        ChangeCase{"power_loss", [](Board &b) { b.InjectPowerLossAt(b.clock().now() + 20000); }}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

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
