// The whole power-up of the real image on the emulated core, once per display build.
#include <gtest/gtest.h>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

class BootTest : public ::testing::TestWithParam<sim::DisplayKind> {};

TEST_P(BootTest, EndsOnTheMainScreenWithAOneKilohertzSineAndItsStacksInBounds) {
  sim::BoardOptions options;
  options.display = GetParam();
  sim::Board board(options);
  const emu::FirmwareImage image = LoadImage(ArmImage(GetParam()));
  emu::EmuEngine engine(board, image);
  ASSERT_TRUE(engine.ok()) << engine.error();
  engine.RunUntil(sim::TicksFromMillis(7000));

  EXPECT_EQ(board.display().Row(1), "     sine       ");
  EXPECT_EQ(board.display().Row(4), "  Measurements  ");
  EXPECT_EQ(board.display().Digits(), "0001000");
  EXPECT_NEAR(board.analog().output_hz(), 1000, 0.5);
  EXPECT_EQ(board.flash().half(0x8F000), 1u);  // POWERON counted once
  EXPECT_TRUE(engine.exceptions().empty());
  EXPECT_EQ(engine.Cpsr() & emu::kModeMask, emu::kModeUser);
  // The User stack stays between its top and the globals.
  EXPECT_LT(engine.stats().lowest_user_sp, 0x11F80u);
  EXPECT_GT(engine.stats().lowest_user_sp, image.Address("corvane_globals_end"));
  for (const auto &fault : board.faults()) ADD_FAILURE() << sim::Describe(fault);
}

INSTANTIATE_TEST_SUITE_P(Builds, BootTest,
                         ::testing::Values(sim::DisplayKind::kEpson, sim::DisplayKind::kPhilips),
                         [](const auto &info) {
                           return info.param == sim::DisplayKind::kEpson ? "Epson" : "Philips";
                         });

}  // namespace
}  // namespace corvane::testing
