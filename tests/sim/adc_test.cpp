// The ADC through its registers, reading the analog board's front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "sim/board.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kRefcon = hw::REFCON_ADDR, kAdccon = hw::ADCCON_ADDR,
                        kAdccp = hw::ADCCP_ADDR, kAdccn = hw::ADCCN_ADDR, kAdcsta = hw::ADCSTA_ADDR,
                        kAdcdat = hw::ADCDAT_ADDR;

class AdcTest : public ::testing::Test {
 protected:
  // The power-up configuration, then conversions started as the firmware starts them.
  void SetUp() override {
    board.Write(kRefcon, 0x01, 4);
    board.Write(kAdccp, 0x00, 4);
    board.Write(kAdccn, 0x01, 4);
    board.Write(kAdccon, 0x604, 4);
  }
  void Start() { board.Write(kAdccon, 0x4A4, 4); }
  // One sample the way Measurements takes it.
  std::uint32_t Sample() {
    while (board.Read(kAdcsta, 4) == 0) board.clock().AdvanceCycles(3);
    return board.Read(kAdcdat, 4) >> 16;
  }
  Board board;
};

TEST_F(AdcTest, ConfiguredButUnpoweredConvertsNothing) {
  board.clock().AdvanceTo(TicksFromMillis(1));
  EXPECT_EQ(board.Read(kAdcsta, 4), 0u);
  EXPECT_FALSE(board.adc().converting());
}

TEST_F(AdcTest, ConvertsContinuouslyAtTheRateAdcconGives) {
  Start();
  const Ticks start = board.clock().now();
  EXPECT_EQ(board.adc().conversion_ticks(), 42u);  // 21 ADC clocks at 41.78 MHz / 2
  board.clock().AdvanceTo(start + 41);
  EXPECT_EQ(board.Read(kAdcsta, 4), 0u);
  board.clock().AdvanceTo(start + 42);
  EXPECT_NE(board.Read(kAdcsta, 4), 0u);
  board.Read(kAdcdat, 4);
  EXPECT_EQ(board.Read(kAdcsta, 4), 0u);  // reading the result cleared the flag
  board.clock().AdvanceTo(start + TicksFromMillis(1));
  EXPECT_NEAR(static_cast<double>(board.adc().conversions()), 994.7, 1);
}

struct ProbeCase {
  double volts;
  std::uint32_t code;
};

class AdcProbeTest : public AdcTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(AdcProbeTest, FrontEndMakesTheFactoryCellsTrue) {
  Start();
  board.analog().set_probe(GetParam().volts);
  EXPECT_EQ(Sample(), GetParam().code);
  EXPECT_EQ(board.Read(kAdcdat, 4) & ~0x0FFF0000u, 0u);
}

INSTANTIATE_TEST_SUITE_P(Volts, AdcProbeTest,
                         ::testing::Values(ProbeCase{0.0, 2231},   // GROUND
                                           ProbeCase{12.0, 304},   // TWELVEVOLT
                                           ProbeCase{6.0, 1268},   // 2231 - 963.5, rounded
                                           ProbeCase{-5.0, 3034},  // 2231 + 802.9
                                           ProbeCase{20.0, 0},     // clamped
                                           ProbeCase{-20.0, 4095}));

TEST_F(AdcTest, EachConversionSamplesTheOutputAtItsOwnTime) {
  // A 1 kHz sine of +-5 V on the direct path: two milliseconds of back-to-back samples reach
  // both peaks' codes (2231 -+ 5 x 1927 / 12) and every code in between stays inside them.
  testing::SetUpSpi(board);
  for (std::uint16_t word : {0x0100, 0x2000, 0x4000 | 3579, 0x4000}) testing::SendWord(board, word);
  Start();
  std::uint32_t low = 4095, high = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t code = Sample();
    low = std::min(low, code);
    high = std::max(high, code);
  }
  EXPECT_NEAR(low, 1428, 1);
  EXPECT_NEAR(high, 3034, 1);
  EXPECT_TRUE(board.faults().empty());
}

TEST_F(AdcTest, AReadGivesTheLatestConversionHoweverManyWentUnread) {
  // Reads one to a dozen conversions apart, at every offset into a conversion, and some too
  // soon for a new one: each gives the code of the last conversion completed before it (a
  // 1 kHz sine moves by codes from one conversion to the next), or the code read before.
  testing::SetUpSpi(board);
  for (std::uint16_t word : {0x0100, 0x2000, 0x4000 | 3579, 0x4000}) testing::SendWord(board, word);
  Start();
  const Ticks start = board.clock().now();
  constexpr Ticks kPeriod = 42, kAcquisition = 4;  // 0x4A4: 2 ADC clocks of 2 ticks
  const Ticks gaps[] = {42, 84, 85, 126, 20, 10, 167, 168, 210, 43, 252, 500, 83, 1};
  Ticks t = start;
  std::uint64_t read = 0;
  std::uint32_t expected = 0;
  for (int i = 0; i < 300; ++i) {
    t += gaps[i % std::size(gaps)];
    board.clock().AdvanceTo(t);
    const std::uint64_t latest = (t - start) / kPeriod;
    if (latest > read) {
      read = latest;
      expected = board.adc().CodeAt(0, start + (latest - 1) * kPeriod + kAcquisition);
    }
    ASSERT_EQ(board.Read(kAdcdat, 4) >> 16, expected) << "read " << i << " at " << t - start;
  }
}

}  // namespace
}  // namespace corvane::sim
