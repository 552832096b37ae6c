// Every interface text drawn from its start position on a cleared screen, read back from the
// panel row by row; a picture of each goes to the build tree.
#include <cstring>
#include <string>
#include <vector>

#include "app/screen_text.h"
#include "tests/firmware/display_fixture.h"

namespace corvane::testing {
namespace {

// A text's characters as they are drawn, after its place byte: each packed space run as its
// spaces, each word's byte as the word.
std::string Unpacked(const char *text) {
  std::string out;
  for (++text; *text != 0; ++text) {
    const auto ch = static_cast<unsigned char>(*text);
    if (ch >= WORD_TOKEN) {
      out += TEXT_WORDS[ch - WORD_TOKEN];
    } else if (ch > SPACE_RUN) {
      out.append(ch - SPACE_RUN, ' ');
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

struct Layout {
  const char *name;
  const char *const *text;
  std::vector<std::string> rows;  // rows 1 to 8 as the reader shows them
};

std::vector<std::string> Rows(int first, std::vector<std::string> texts) {
  std::vector<std::string> rows(8, std::string(16, ' '));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rows[first - 1 + i] = texts[i] + std::string(16 - texts[i].size(), ' ');
  }
  return rows;
}

const std::vector<std::string> kComplete = {"  calibration   ", "    complete    ",
                                            "     press      ", "  calibration   ", "    for exit"};

const std::vector<Layout> kLayouts = {
    {"initscreen", &initscreen,
     Rows(3, {"              Hz", "  Measurements  ", "           Max  ", "           Pk-Pk",
              "           Min"})},
    {"shiftscreen", &shiftscreen,
     Rows(2, {"   sweep stop   ", "start:          ", "stop:   \\       ",
              "msec:           ", "mode:"})},
    {"calibration", &calibration,
     Rows(1, {" calibration    ", "", ">LcdContrast    ", " Measurements   ", " Frequency      ",
              " FactoryPreset"})},
    {"stringcontrast", &stringcontrast,
     Rows(2, {"press + - button", "     press      ", "  calibration   ", "    to  exit"})},
    {"measure1", &measure1,
     Rows(2, {"    set low     ", "   voltage at   ", "     00.00v     ", " and then press ",
              "   set button"})},
    {"measure2", &measure2,
     Rows(2, {"    set high    ", "   voltage at   ", "     12.00v     ", " and then press ",
              "   set button"})},
    {"measure3", &measure3, Rows(2, kComplete)},
    {"factory1", &factory1,
     Rows(2, {" press set for  ", "  calibration   ", " or calibration ", "    for exit"})},
    {"factory2", &factory2, Rows(2, kComplete)},
    {"frequency1", &frequency1,
     Rows(1, {"", "  with up and   ", "  down button   ", " set the output ", "  frequency at  ",
              "   100.000 Hz   ", " then press set"})},
    {"frequency2", &frequency2, Rows(2, kComplete)},
    {"firmware", &firmware, Rows(7, {"firmware: 1.0"})},
    {"powercycles", &powercycles, Rows(8, {"pwrc:"})},
    {"clipping", &clipping, Rows(5, {"clipping"})},
    {"squarelastline", &squarelastline, Rows(8, {"           DutyC"})},
    {"mode0", &mode0, Rows(1, {"     sine"})},
    {"mode1", &mode1, Rows(1, {"    square"})},
    {"mode2", &mode2, Rows(1, {"    triangle"})},
    {"linear", &linear, Rows(6, {"        linear"})},
    {"logarithic", &logarithic, Rows(6, {"        log"})},
    {"run", &run, Rows(2, {"         run"})},
    {"stp", &stp, Rows(2, {"         stop"})},
};

class TextLayoutTest : public DisplayTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(TextLayoutTest, FallsOnTheGridInItsRows) {
  const Layout &layout = GetParam();
  BringUp();
  DrawText(*layout.text);
  for (int row = 1; row <= 8; ++row) EXPECT_EQ(panel().Row(row), layout.rows[row - 1]) << row;
  // It ends inside the screen: the cell after its last character is still in row 8 or above,
  // not wrapped round to the top.
  const std::size_t end = static_cast<unsigned char>(**layout.text) + Unpacked(*layout.text).size();
  EXPECT_LE(end, 8u * 16u);
  SaveScreen(std::string("text-") + layout.name);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

// The strings themselves, every space and the tab.
TEST(Texts, HoldTheirExactCharacters) {
  // The blank rows: all 16 cells of their row.
  for (const auto &[text, row] : {std::pair{clearrow1, 1}, {clearrow7, 7}, {clearrow8, 8}}) {
    EXPECT_EQ(text[0], TextPlace(1, row)) << row;
    EXPECT_EQ(Unpacked(text), std::string(16, ' ')) << row;
  }
  EXPECT_EQ(typeblank[0], linear[0]);
  EXPECT_EQ(Unpacked(typeblank), std::string(7, ' '));
  const std::string sweep_screen = Unpacked(shiftscreen);
  EXPECT_EQ(sweep_screen, "   sweep stop   start:          stop:   \t       msec:           mode:");
  EXPECT_EQ(sweep_screen.size(), 69u);
  EXPECT_EQ(sweep_screen.find('\t'), 16u * 2 + 8);
  EXPECT_EQ(Unpacked(factory2), Unpacked(measure3));
  EXPECT_EQ(Unpacked(frequency2), Unpacked(measure3) + "  ");
  const std::vector<std::pair<const char *, std::size_t>> lengths = {
      {initscreen, 64}, {calibration, 94}, {stringcontrast, 60}, {measure1, 73},   {measure2, 77},
      {measure3, 76},   {factory1, 60},    {frequency1, 111},    {frequency2, 78}, {firmware, 13},
      {powercycles, 5}, {logarithic, 6},   {mode0, 5},           {run, 4}};
  for (const auto &[text, length] : lengths) EXPECT_EQ(Unpacked(text).size(), length) << text;
}

// Packing and drawing give back every space, whatever the runs' lengths and places, a run
// longer than one byte holds among them: 130 spaces from the top left end two cells on, on
// the cell where the 'x' stood.
TEST_F(DisplayTest, PackedTextsDrawEverySpace) {
  static constexpr const char kShort[] = " a  b c  ";
  static constexpr auto kEdges = Pack<PackText(0, kShort, nullptr)>(TextPlace(1, 1), kShort);
  EXPECT_EQ(Unpacked(kEdges.bytes), kShort);
  EXPECT_EQ(sizeof kEdges.bytes, 1 + 7 + 1u);  // each run of two is one byte
  static constexpr const char kLong[] =
      "                                                                 "
      "                                                                 ";
  static_assert(sizeof kLong - 1 == 130);
  static constexpr auto kLongRun = Pack<PackText(0, kLong, nullptr)>(TextPlace(1, 1), kLong);
  EXPECT_EQ(Unpacked(kLongRun.bytes), kLong);
  static constexpr auto kX = Pack<PackText(0, "x", nullptr)>(TextPlace(3, 1), "x");

  BringUp();
  DrawText(kX.bytes);
  DrawText(kLongRun.bytes);
  LcdChr(FONT_1X, 'y');
  EXPECT_EQ(panel().Row(1), "  y             ");
  for (int row = 2; row <= 8; ++row) EXPECT_EQ(panel().Row(row), std::string(16, ' ')) << row;
}

// The repeated words come back whole wherever they stand: after a run, at the start, last,
// one after another, and inside a longer word; the first and the last of the list.
TEST_F(DisplayTest, PackedWordsDrawAsTheirCharacters) {
  static constexpr const char kText[] = "press  calibrationcalibration voltage at unpressed";
  static constexpr auto kPacked = Pack<PackText(0, kText, nullptr)>(TextPlace(1, 2), kText);
  EXPECT_EQ(Unpacked(kPacked.bytes), kText);
  EXPECT_EQ(sizeof kPacked.bytes, 1 + 12 + 1u);  // four words, a run and seven characters
  BringUp();
  DrawText(kPacked.bytes);
  EXPECT_EQ(panel().Row(2), "press  calibrati");
  EXPECT_EQ(panel().Row(3), "oncalibration vo");
  EXPECT_EQ(panel().Row(4), "ltage at unpress");
  EXPECT_EQ(panel().Row(5), "ed              ");
}

// The place byte puts a text at its column and row, the last cell of the grid included.
TEST_F(DisplayTest, ATextStartsAtItsPlace) {
  static constexpr auto kCorner = Pack<PackText(0, "z", nullptr)>(TextPlace(16, 8), "z");
  static constexpr auto kMiddle = Pack<PackText(0, "m", nullptr)>(TextPlace(7, 4), "m");
  BringUp();
  DrawText(kCorner.bytes);
  DrawText(kMiddle.bytes);
  EXPECT_EQ(panel().Row(8), std::string(15, ' ') + "z");
  EXPECT_EQ(panel().Row(4), "      m         ");
}

}  // namespace
}  // namespace corvane::testing
