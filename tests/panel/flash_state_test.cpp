// The settings pages saved between runs.
#include "panel/flash_state.h"

#include <gtest/gtest.h>

#include "sim/board.h"

namespace corvane::panel {
namespace {

TEST(FlashState, SettingsPagesRoundTripAndNothingElse) {
  sim::Board first;
  first.flash().set_half(0x8F000, 41);      // power-cycle count
  first.flash().set_half(0x8F604, 0x1234);  // last cell of the last page
  first.flash().set_half(0x80000, 0xBEEF);  // program memory: not a setting
  const std::vector<unsigned char> saved = SaveSettings(first.flash());
  EXPECT_EQ(saved.size(), kSettingsSize);

  sim::Board second;
  ASSERT_TRUE(LoadSettings(second.flash(), saved));
  EXPECT_EQ(second.flash().half(0x8F000), 41);
  EXPECT_EQ(second.flash().half(0x8F604), 0x1234);
  EXPECT_EQ(second.flash().half(0x8F200), first.flash().half(0x8F200));
  EXPECT_NE(second.flash().half(0x80000), 0xBEEF);
}

TEST(FlashState, TruncatedFileLeavesTheFactoryCells) {
  sim::Board board;
  const std::uint16_t factory = board.flash().half(0x8F200);
  std::vector<unsigned char> bytes(kSettingsSize - 2, 0);
  EXPECT_FALSE(LoadSettings(board.flash(), bytes));
  EXPECT_EQ(board.flash().half(0x8F200), factory);
}

TEST(FlashState, OnlyChangesInsideTheSettingsCount) {
  EXPECT_TRUE(InSettings(0x8F000, 2));
  EXPECT_TRUE(InSettings(0x8EE00, 0x400));  // a stretch that reaches into them
  EXPECT_FALSE(InSettings(0x8EE00, 0x200));
  EXPECT_FALSE(InSettings(kSettingsBase + kSettingsSize, 2));
}

}  // namespace
}  // namespace corvane::panel
