// Characters and strings: windows, pixel order, the cursor's advance and wraps, the
// substitute glyph.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/screen_reader.h"
#include "tests/firmware/display_fixture.h"

namespace corvane::testing {
namespace {

// Page and column address of grid row y, column x.
constexpr byte PageOf(int row) { return static_cast<byte>(130 - 16 * row); }
// Columns grow to the right: column 1 starts at address 2, and column 16 at 122, so its cell ends
// at 129. Pages grow upward, so row 1 has the highest start page, 114, and row 8 the lowest, 2.
constexpr byte ColumnOf(int column) { return static_cast<byte>(8 * column - 6); }

// BringUp leaves a white screen and an empty frame log, so the frames taken after one LcdChr are
// that glyph's alone, which DrawnPixels relies on. This also holds LcdGotoXY to sending nothing.
class TextTest : public DisplayTest {
 protected:
  void SetUp() override { BringUp(); }

  // The pixel bytes a normal-size glyph sends, bottom row first.
  static std::vector<std::uint8_t> NormalPixels(const std::uint8_t (&glyph)[16]) {
    // Row 15 is the glyph's bottom row and goes first because the page address grows upward.
    // Within a row bit 7 is the leftmost pixel; a set bit is sent as 0x00 and a clear one as
    // white, 0xFF.
    std::vector<std::uint8_t> pixels;
    for (int row = 15; row >= 0; --row) {
      for (int bit = 7; bit >= 0; --bit) pixels.push_back((glyph[row] >> bit) & 1 ? 0x00 : 0xFF);
    }
    return pixels;
  }
  // The pixel bytes of the data frames after the window, checking the window on the way.
  std::vector<std::uint8_t> DrawnPixels(const Frames &frames, byte page, byte column, int size) {
    const int height = 16 * size, width = 8 * size;
    EXPECT_GE(frames.size(), 7u);
    // The expectation above does not stop the function, and the iterators below would run past the
    // end of a shorter log.
    if (frames.size() < 7) return {};
    EXPECT_EQ(Frames(frames.begin(), frames.begin() + 7),
              (Frames{Cmd(PASET), Dat(page), Dat(static_cast<byte>(page + height - 1)), Cmd(CASET),
                      Dat(column), Dat(static_cast<byte>(column + width - 1)), Cmd(RAMWR)}));
    std::vector<std::uint8_t> pixels;
    for (auto it = frames.begin() + 7; it != frames.end(); ++it) {
      EXPECT_TRUE(it->data);
      pixels.push_back(it->value);
    }
    return pixels;
  }
};

TEST_F(TextTest, GotoXYPutsTheCursorOnTheGridCorners) {
  LcdGotoXY(1, 1);
  EXPECT_EQ(yi, 2);
  // The firmware's xi holds the page and yi the column, so the cursor checks in these tests
  // compare xi with PageOf and yi with ColumnOf.
  EXPECT_EQ(xi, 114);
  LcdGotoXY(16, 8);
  EXPECT_EQ(yi, 122);
  EXPECT_EQ(xi, 2);
}

TEST_F(TextTest, CapitalAAtTheTopLeftIsDrawnBottomRowFirst) {
  LcdGotoXY(1, 1);
  LcdChr(FONT_1X, 'A');
  const std::vector<std::uint8_t> pixels = DrawnPixels(TakeFrames(), 114, 2, 1);
  ASSERT_EQ(pixels.size(), 128u);
  const std::vector<std::uint8_t> blank(32, 0xFF);
  // At eight pixels a row, the first 32 are the four blank rows at the bottom of the cell. The
  // next eight are the feet of the A, glyph byte 0x63, and the last eight are the blank top row.
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 32), blank);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + 32, pixels.begin() + 40),
            (std::vector<std::uint8_t>{0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.end() - 8, pixels.end()),
            std::vector<std::uint8_t>(8, 0xFF));
  EXPECT_EQ(panel().Row(1), "A               ");
  EXPECT_EQ(yi, 10);
  EXPECT_EQ(xi, 114);
}

TEST_F(TextTest, DoubleSizeSendsEveryFontPixelAsATwoByTwoBlock) {
  LcdGotoXY(1, 3);
  LcdChr(FONT_2X, '1');
  const std::vector<std::uint8_t> pixels = DrawnPixels(TakeFrames(), PageOf(3), 2, 2);
  ASSERT_EQ(pixels.size(), 512u);
  const auto &glyph = sim::FontGlyph('1');
  for (int sent_row = 0; sent_row < 32; ++sent_row) {
    // Each font row is sent twice and each bit twice: sent rows 0 and 1 both come from row 15,
    // sent row 31 from row 0, and x 0 and 1 both from bit 7. The window starts at the page of row
    // 3 and is 32 pages high, so the digit fills row 3 and the row above it.
    const int row = 15 - sent_row / 2;
    for (int x = 0; x < 16; ++x) {
      const int bit = 7 - x / 2;
      ASSERT_EQ(pixels[sent_row * 16 + x], (glyph[row] >> bit) & 1 ? 0x00 : 0xFF)
          << sent_row << "," << x;
    }
  }
  EXPECT_EQ(panel().Digits(), "1      ");
}

struct SubstitutionCase {
  std::uint8_t code;
  char reads;
};

class SubstitutionTest : public TextTest, public ::testing::WithParamInterface<SubstitutionCase> {};

TEST_P(SubstitutionTest, DrawsTheGlyphTheRuleGives) {
  LcdGotoXY(3, 4);
  LcdChr(FONT_1X, GetParam().code);
  const std::vector<std::uint8_t> pixels = DrawnPixels(TakeFrames(), PageOf(4), ColumnOf(3), 1);
  EXPECT_EQ(pixels, NormalPixels(sim::FontGlyph(GetParam().reads)));
  EXPECT_EQ(panel().Row(4)[2], GetParam().reads);
}

// Codes 32 to 123 have their own glyph and those outside draw a backslash. The cases sit on both
// edges, 31 against 32 and 123 against 124, with 200 for codes above the 7-bit range.
INSTANTIATE_TEST_SUITE_P(Codes, SubstitutionTest,
                         ::testing::Values(SubstitutionCase{9, '\\'}, SubstitutionCase{31, '\\'},
                                           SubstitutionCase{32, ' '}, SubstitutionCase{123, '{'},
                                           SubstitutionCase{124, '\\'}, SubstitutionCase{126, '\\'},
                                           SubstitutionCase{127, '\\'},
                                           SubstitutionCase{200, '\\'}));

class NoSizeTest : public TextTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoSizeTest, SendsNothingAndKeepsTheCursor) {
  LcdGotoXY(5, 6);
  LcdChr(static_cast<LcdFontSize>(GetParam()), 'A');
  EXPECT_TRUE(TakeFrames().empty());
  EXPECT_EQ(yi, ColumnOf(5));
  EXPECT_EQ(xi, PageOf(6));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoSizeTest, ::testing::Values(0, 3, 255));

TEST_F(TextTest, EmptyStringDrawsNothingAndKeepsTheCursor) {
  LcdGotoXY(7, 2);
  LcdStr(FONT_1X, "");
  EXPECT_TRUE(TakeFrames().empty());
  EXPECT_EQ(yi, ColumnOf(7));
  EXPECT_EQ(xi, PageOf(2));
}

// The cursor is moved by a drawn character first, so a clear that put it back to a start position,
// or to column 5's neighbours, would show.
TEST_F(TextTest, ClearKeepsTheCursor) {
  LcdGotoXY(9, 5);
  LcdChr(FONT_1X, 'x');
  const byte x = xi, y = yi;
  LcdClear();
  EXPECT_EQ(xi, x);
  EXPECT_EQ(yi, y);
  EXPECT_EQ(panel().Row(5), std::string(16, ' '));
}

struct WrapCase {
  const char *name;
  LcdFontSize size;
  int column, row;  // where the string starts
  const char *text;
  byte page_after, column_after;
};

class WrapTest : public TextTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, TheCursorEndsWhereTheWrapRuleSays) {
  const WrapCase &c = GetParam();
  LcdGotoXY(static_cast<byte>(c.column), static_cast<byte>(c.row));
  LcdStr(c.size, c.text);
  EXPECT_EQ(xi, c.page_after);
  EXPECT_EQ(yi, c.column_after);
}

// A normal character moves the cursor 8 columns and a double one 16. After column 122 a row is
// full and the cursor returns to column 2, one row down for normal size and two for double. Where
// no room is left below, it goes to the top: page 114 for normal size, but 98 for double, since a
// glyph 32 pages high then ends at 129, the top of row 1. From row 7, page 18, a step of 32 would
// already fall below zero.
INSTANTIATE_TEST_SUITE_P(
    Cursor, WrapTest,
    ::testing::Values(WrapCase{"SixteenFillARow", FONT_1X, 1, 2, "0123456789abcdef", PageOf(3), 2},
                      WrapCase{"SeventeenthOnTheNextRow", FONT_1X, 1, 2, "0123456789abcdefg",
                               PageOf(3), 10},
                      WrapCase{"LastCellGoesToTheTop", FONT_1X, 16, 8, "z", PageOf(1), 2},
                      WrapCase{"EightDoubleFillALine", FONT_2X, 1, 3, "01234567", PageOf(5), 2},
                      WrapCase{"NinthDoubleTwoRowsDown", FONT_2X, 1, 3, "012345678", PageOf(5), 18},
                      WrapCase{"DoubleFromRow8ToThe98", FONT_2X, 1, 8, "01234567", 98, 2},
                      WrapCase{"DoubleFromRow7ToThe98", FONT_2X, 1, 7, "01234567", 98, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextTest, SeventeenCharactersContinueInColumnOneOfTheNextRow) {
  LcdGotoXY(1, 2);
  LcdStr(FONT_1X, "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(panel().Row(2), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(panel().Row(3), "Q               ");
}

TEST_F(TextTest, NinthDoubleSizeCharacterIsDrawnTwoRowsDown) {
  LcdGotoXY(1, 3);
  LcdStr(FONT_2X, "000000009");
  EXPECT_EQ(panel().Digits(), "0000000");
  // Its cell covers rows 4 and 5 at columns 1 and 2: normal-size cells read '?' there.
  const Frames frames(panel().frames().begin(), panel().frames().end());
  ASSERT_GE(frames.size(), 7u);
  // The last glyph accounts for the final 7 window frames and 512 pixel frames. Within the window,
  // index 1 is the start page and index 4 the start column.
  const std::size_t last_window = frames.size() - 512 - 7;
  EXPECT_EQ(frames[last_window + 1], Dat(PageOf(5)));
  EXPECT_EQ(frames[last_window + 4], Dat(2));
}

TEST_F(TextTest, EveryPrintableCharacterReadsBack) {
  std::string all;
  // The range holds 92 characters. The first 64 fill rows 1 to 4, the next 16 fill row 5, and the
  // remaining 12 leave four blank cells at the end of row 6.
  for (int code = 32; code <= 123; ++code) all += static_cast<char>(code);
  LcdGotoXY(1, 1);
  LcdStr(FONT_1X, all.substr(0, 64).c_str());
  LcdGotoXY(1, 5);
  LcdStr(FONT_1X, all.substr(64).c_str());
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(panel().Row(row), all.substr(16 * (row - 1), 16));
  EXPECT_EQ(panel().Row(5), all.substr(64, 16));
  EXPECT_EQ(panel().Row(6), all.substr(80) + std::string(4, ' '));
  SaveScreen("font");
}

}  // namespace
}  // namespace corvane::testing
