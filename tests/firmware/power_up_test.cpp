// The power-up sequence: the boot screen at its stages, the power-cycle count, the state left.
#include <cstdint>
#include <string>

#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

class PowerUpTest : public FirmwareTest {
 protected:
  // Runs until the power-cycle count has been written, in small steps.
  const sim::FlashCommand &RunUntilCounted() {
    const sim::Ticks limit = sim::TicksFromMillis(4000);
    while (board.flash().commands().empty() && board.clock().now() < limit) RunForMillis(5);
    EXPECT_EQ(board.flash().commands().size(), 1u);
    return board.flash().commands().front();
  }
  void RunUntilMillisAfter(sim::Ticks from, std::uint64_t ms) {
    engine.RunUntil(from + sim::TicksFromMillis(ms));
  }
  std::uint32_t FlashMode() { return FEEMOD; }
  std::string Row(int n) { return board.display().Row(n); }
};

// The application, compiled once for every display build, sends the display-on command of
// the build's own controller after the splash, which ends with the same command.
TEST_F(PowerUpTest, TheSplashIsFollowedByTheBuildsOwnDisplayOnTwice) {
#if defined(CORVANE_DISPLAY_ORMIDAN)
  constexpr std::uint8_t kDisplayOn = 0x29;  // PCF8833 DISPON
#else
  constexpr std::uint8_t kDisplayOn = 0xAF;  // Epson DISON
#endif
  RunForMillis(1900);  // the splash stays two seconds
  const auto &frames = board.display().frames();
  ASSERT_GE(frames.size(), 3u);
  const std::size_t n = frames.size();
  EXPECT_TRUE(frames[n - 3].data);  // the splash's last pixel
  for (std::size_t i = n - 2; i < n; ++i) {
    EXPECT_FALSE(frames[i].data);
    EXPECT_EQ(frames[i].value, kDisplayOn);
  }
  EXPECT_EQ(board.display().link_faults().total(), 0u);
}

TEST_F(PowerUpTest, CountsThePowerUpOnceAfterTheSplashWithWriteEnableAroundIt) {
  RunForMillis(1900);
  EXPECT_TRUE(board.display().display_on());
  EXPECT_TRUE(board.flash().commands().empty());  // the splash stays two seconds first

  const sim::FlashCommand command = RunUntilCounted();
  EXPECT_EQ(command.command, static_cast<std::uint32_t>(ERASE_WRITE));
  EXPECT_EQ(command.address, POWERON_ADDR);
  EXPECT_EQ(command.data, 1u);  // a factory-fresh cell reads 0
  EXPECT_TRUE(command.enabled);
  EXPECT_GE(sim::SecondsFromTicks(command.when), 2.0);
  EXPECT_EQ(Row(8).find("pwrc"), std::string::npos);  // nothing shown of it yet

  // The write is given 200 ms, with the enable still on, before anything else happens.
  RunUntilMillisAfter(command.when, 199);
  EXPECT_EQ(FlashMode(), 0x08u);
  EXPECT_EQ(Row(8).find("pwrc"), std::string::npos);
  RunUntilMillisAfter(command.when, 201);
  EXPECT_EQ(FlashMode(), 0x00u);
  EXPECT_EQ(board.flash().half(POWERON_ADDR), 1u);
}

TEST_F(PowerUpTest, BootScreenShowsTheCountWithADotASecondThenTheMainScreen) {
  const sim::Ticks counted = RunUntilCounted().when;
  const sim::Ticks shown = counted + sim::TicksFromMillis(200);  // then 300 ms, then the dots
  RunUntilMillisAfter(shown, 100);
  EXPECT_EQ(Row(7).substr(0, 13), "firmware: 1.0");
  EXPECT_EQ(Row(8).substr(0, 10), "pwrc: 0001");
  RunUntilMillisAfter(shown, 1000);
  EXPECT_EQ(Row(8).substr(0, 11), "pwrc: 0001.");
  RunUntilMillisAfter(shown, 4000);
  EXPECT_EQ(Row(8).substr(0, 14), "pwrc: 0001....");
  EXPECT_EQ(Row(7).substr(0, 13), "firmware: 1.0");

  RunUntilMillisAfter(shown, 4450);
  EXPECT_EQ(Row(1), "     sine       ");
  EXPECT_EQ(board.display().Digits(), "0001000");
  EXPECT_EQ(Row(3).substr(14), "Hz");
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Row(8), std::string(16, ' '));
}

TEST_F(PowerUpTest, LeavesA1kHzSineAndTheDefaults) {
  RunForMillis(7500);                              // the main screen is up at about 7.0 s
  EXPECT_EQ(board.flash().commands().size(), 2u);  // the count, once, and its check
  const unsigned char entered[7] = {0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(digit[i], entered[i]) << "digit " << i;
  EXPECT_EQ(pnt, 0);
  EXPECT_EQ(mode, MODE_SINE);
  // Start 100 Hz, stop 100000 Hz, 100 ms, units digit first; the start-up code does not
  // clear this array, so every element must have been written.
  const unsigned int rows[3][7] = {
      {0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0}};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sweeparam[r][i], rows[r][i]) << r << "," << i;
  }

  // Reset, then B28 on before the frequency comes in two halves.
  const auto &words = board.dds().words();
  ASSERT_GE(words.size(), 5u);
  EXPECT_EQ(words[0].word, RESET);
  EXPECT_EQ(words[1].word, SINUSF0P0);
  EXPECT_EQ(words[2].word, 0x4000 | 3579);
  EXPECT_EQ(words[3].word, 0x4000);
  EXPECT_EQ(words[4].word, SINUSF0P0);
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSine);
  EXPECT_NEAR(board.analog().output_hz(), 1000.0, 0.5);
  EXPECT_FALSE(board.analog().square_path());
  EXPECT_EQ(static_cast<std::uint32_t>(FIQEN), 0u);  // no interrupt outside a sweep
}

struct CountCase {
  const char *name;
  std::uint16_t stored;
  std::uint16_t written;
  const char *shown;
};

class PowerCycleCountTest : public PowerUpTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PowerCycleCountTest, ShowsWhatTheCellHoldsAfterTheWrite) {
  board.flash().SetCellPage(POWERON_ADDR, {GetParam().stored});
  const sim::Ticks counted = RunUntilCounted().when;
  RunUntilMillisAfter(counted, 300);
  EXPECT_EQ(board.flash().half(POWERON_ADDR), GetParam().written);
  EXPECT_EQ(Row(8).substr(0, 10), std::string("pwrc: ") + GetParam().shown);
}

// From 10000 the four cells show the count in thousands with a 'k' for the decimal point.
INSTANTIATE_TEST_SUITE_P(Counts, PowerCycleCountTest,
                         ::testing::Values(CountCase{"Zero", 0, 1, "0001"},
                                           CountCase{"FortyOne", 41, 42, "0042"},
                                           CountCase{"UpTo9999", 9998, 9999, "9999"},
                                           CountCase{"TenThousand", 9999, 10000, "10k0"},
                                           CountCase{"Thousands", 12344, 12345, "12k3"},
                                           CountCase{"Largest", 65534, 65535, "65k5"},
                                           CountCase{"WrapsToZero", 65535, 0, "0000"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
