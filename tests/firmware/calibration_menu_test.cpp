// The calibration menu: its screen, the cursor, the 1 kHz reference tone and
// the way back to the main screen.
#include <string>
#include <vector>

#include "tests/firmware/front_panel_session.h"

namespace corvane::testing {
namespace {

class MenuTest : public FrontPanelSession {
 protected:
  void SetUp() override {
    RunInTheEpsonBuildOnly();
    if (IsSkipped()) return;
    Boot();
  }
  // The rows whose first cell holds the cursor.
  std::vector<int> CursorRows() {
    std::vector<int> rows;
    for (int row = 1; row <= 8; ++row) {
      if (Row(row)[0] == '>') rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(MenuTest, PlaysTheReferenceToneAndLeavesToTheUsersOutputAndMainScreen) {
  Tap(sim::Button::kMode);  // square, on the comparator path
  ASSERT_TRUE(board.analog().square_path());
  digit[3] = 2;  // the entry now reads 2500 Hz; the exit sends what the entry holds
  digit[2] = 5;

  OpenMenu();
  EXPECT_EQ(Row(1), " calibration    ");
  EXPECT_EQ(Row(2), "                ");
  EXPECT_EQ(Row(3), ">LcdContrast    ");
  EXPECT_EQ(Row(4), " Measurements   ");
  EXPECT_EQ(Row(5), " Frequency      ");
  EXPECT_EQ(Row(6), " FactoryPreset  ");
  // 1 kHz from the stored multiplier, a sine on the direct path whatever the
  // user's mode.
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSine);
  EXPECT_FALSE(board.analog().square_path());
  EXPECT_EQ(board.dds().freq(0), 3579u);
  EXPECT_NEAR(board.analog().output_hz(), 1000.0, 0.5);
  const unsigned int samples = counter;
  Tap(sim::Button::kDown);
  EXPECT_EQ(counter, samples) << "no samples while the menu is open";

  LeaveWithCal();
  EXPECT_EQ(board.analog().output_wave(), sim::OutputWave::kSquare);
  EXPECT_TRUE(board.analog().square_path());
  EXPECT_NEAR(board.analog().output_hz(), 2500.0, 0.5);
  EXPECT_EQ(panel().Digits(), "0002500");
  EXPECT_EQ(Row(1), "    square      ");
  EXPECT_EQ(Row(3).substr(14), "Hz");
  EXPECT_EQ(Row(4), "  Measurements  ");
  EXPECT_EQ(Row(5).substr(7), "    Max  ");
  EXPECT_EQ(Row(8).substr(11), "DutyC");
  EXPECT_TRUE(CursorRows().empty());
}

TEST_F(MenuTest, TheCursorMovesOneEntryAKeyAndWrapsBothWays) {
  OpenMenu();
  ASSERT_EQ(CursorRows(), std::vector<int>{3});
  const struct {
    sim::Button key;
    int row;
  } steps[] = {{sim::Button::kUp, 6},   {sim::Button::kDown, 3}, {sim::Button::kDown, 4},
               {sim::Button::kDown, 5}, {sim::Button::kDown, 6}, {sim::Button::kUp, 5}};
  for (const auto &step : steps) {
    Tap(step.key);
    EXPECT_EQ(CursorRows(), std::vector<int>{step.row}) << "after a key to row " << step.row;
  }
  // The entry texts stay whole under the moving cursor.
  EXPECT_EQ(Row(3), " LcdContrast    ");
  EXPECT_EQ(Row(5), ">Frequency      ");
}

}  // namespace
}  // namespace corvane::testing
