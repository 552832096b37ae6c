// The voltage readout: a block's extreme ADC codes through the calibration
// cells onto rows 5 to 7, drawn on a fresh board without booting.
#include <climits>
#include <string>

#include "tests/firmware/display_fixture.h"

namespace corvane::testing {
namespace {

class ReadoutTest : public DisplayTest {
 protected:
  void SetUp() override {
    board.clock().set_clock_divider(0);
    BringUp();
  }
  // A block end whose highest code is `highest` and lowest `lowest`.
  void EndBlock(unsigned short highest, unsigned short lowest) {
    maximum = highest;
    minimum = lowest;
    FindVoltage();
  }
  // The cells FindVoltage draws: eight on row 5 (a voltage and the space that
  // wipes the last letter of an earlier "clipping", or "clipping"), seven on
  // rows 6 and 7. The rest of the panel stays as the bring-up left it.
  std::string Drawn(int row) { return panel().Row(row).substr(0, row == 5 ? 8 : 7); }
};

struct CodeCase {
  const char *name;
  unsigned short code;
  const char *row5;  // the highest voltage and a space, or clipping
  const char *row7;  // the lowest voltage
};

class FactoryCellsTest : public ReadoutTest, public ::testing::WithParamInterface<CodeCase> {};

// Both extremes at one code: rows 5 and 7 show its voltage, and the
// peak-to-peak is zero.
TEST_P(FactoryCellsTest, ConvertsOneLevel) {
  EndBlock(GetParam().code, GetParam().code);
  EXPECT_EQ(Drawn(5), GetParam().row5);
  EXPECT_EQ(Drawn(6), " 00.00v");
  EXPECT_EQ(Drawn(7), GetParam().row7);
  EXPECT_EQ(maximum, 0);
  EXPECT_EQ(minimum, 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FactoryCellsTest,
    ::testing::Values(CodeCase{"GroundReadsZero", 2231, " 00.00v ", " 00.00v"},
                      // The truncation of the factory scale makes the 12 V code read 0.02 V
                      // short.
                      CodeCase{"TwelveVoltCode", 304, " 11.98v ", " 11.98v"},
                      CodeCase{"FullScaleNegative", 4095, "-11.62v ", "-11.62v"},
                      // Code 0 is 13.88 V: past the 13 V the front end still follows.
                      CodeCase{"CodeZeroClips", 0, "clipping", " 13.88v"},
                      CodeCase{"JustBelowClipping", 144, " 12.98v ", " 12.98v"},
                      CodeCase{"ClippingFrom13V", 143, "clipping", " 13.00v"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReadoutTest, PeakToPeakIsTheHighestLessTheLowest) {
  EndBlock(4095, 304);
  EXPECT_EQ(Drawn(5), " 11.98v ");
  EXPECT_EQ(Drawn(6), " 23.60v");
  EXPECT_EQ(Drawn(7), "-11.62v");
}

TEST_F(ReadoutTest, AVoltageAfterClippingWipesItsLastLetter) {
  EndBlock(2231, 0);
  ASSERT_EQ(Drawn(5), "clipping");
  EndBlock(2231, 2231);
  EXPECT_EQ(Drawn(5), " 00.00v ");
}

// Cells far from any calibration (an erased page reads 0xFFFF) give products
// beyond the signed 32-bit range; they are taken modulo 2^32, so the readout is
// wrong but defined.
TEST_F(ReadoutTest, ErasedCellsWrapTheProduct) {
  board.flash().set_half(GROUND_ADDR, 0xFFFF);
  board.flash().set_half(STEP_ADDR, 0xFFFF);
  EndBlock(0, 0);  // 65535 x 65535 wraps to -131071
  EXPECT_EQ(Drawn(5), "-00.02v ");
  EXPECT_EQ(Drawn(7), "-00.02v");
}

TEST_F(ReadoutTest, MagnitudesOf100VoltsSaturateWithTheirSign) {
  board.flash().set_half(GROUND_ADDR, 0x8000);
  board.flash().set_half(STEP_ADDR, 0xFFFF);
  EndBlock(0xFFFF, 0);  // +327.66 V and -327.68 V
  EXPECT_EQ(Drawn(5), "clipping");
  EXPECT_EQ(Drawn(6), " 99.99v");
  EXPECT_EQ(Drawn(7), "-99.99v");
}

struct VoltageCase {
  int voltage;
  const char *text;
};

class ShowVoltageTest : public ReadoutTest, public ::testing::WithParamInterface<VoltageCase> {};

TEST_P(ShowVoltageTest, DrawsSevenCells) {
  LcdGotoXY(1, 1);
  ShowVoltage(GetParam().voltage);
  LcdChr(FONT_1X, '#');  // the position is left just after the seventh cell
  EXPECT_EQ(panel().Row(1).substr(0, 8), std::string(GetParam().text) + "#");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShowVoltageTest,
    ::testing::Values(VoltageCase{0, " 00.00v"}, VoltageCase{500, " 05.00v"},
                      VoltageCase{-1162, "-11.62v"}, VoltageCase{1199, " 11.98v"},
                      VoltageCase{-3, "-00.02v"}, VoltageCase{9998, " 99.98v"},
                      VoltageCase{10000, " 99.99v"}, VoltageCase{-10000, "-99.99v"},
                      VoltageCase{INT_MIN, "-99.99v"}),
    [](const auto &info) {
      const int v = info.param.voltage;
      return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -(v + 1) + 1LL : v);
    });

}  // namespace
}  // namespace corvane::testing
