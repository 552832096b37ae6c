// The panel model without firmware: frames in through the pins, the controllers' commands,
// the RAM geometry, the picture and the screen reader.
#include "sim/display_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/panel_ram.h"
#include "sim/screen_reader.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kGp0Con = 0xFFFFF400, kGp3Con = 0xFFFFF40C;
constexpr std::uint32_t kGp0Dat = 0xFFFFF420, kGp0Set = 0xFFFFF424, kGp0Clr = 0xFFFFF428;
constexpr std::uint32_t kGp3Dat = 0xFFFFF450, kGp3Set = 0xFFFFF454, kGp3Clr = 0xFFFFF458;
constexpr std::uint32_t kClk = 0x00100000, kCs = 0x00200000, kData = 0x00200000, kRst = 0x00100000;

struct Opcodes {
  std::uint8_t caset, paset, ramwr, on, off, sleep_out, contrast, nop;
};
constexpr Opcodes kEpson{0x15, 0x75, 0x5C, 0xAF, 0xAE, 0x94, 0x81, 0x25};
constexpr Opcodes kPhilips{0x2A, 0x2B, 0x2C, 0x29, 0x28, 0x11, 0x25, 0x00};

// Drives the four pins by hand, as a correct driver does.
class PanelTest : public ::testing::TestWithParam<DisplayKind> {
 protected:
  PanelTest() : panel_(MakeDisplayPanel(GetParam(), gpio_, clock_)) {
    gpio_.Write(kGp0Con, 0, 4);
    gpio_.Write(kGp3Con, 0, 4);
    gpio_.Write(kGp0Dat, 0x30000000, 4);
    gpio_.Write(kGp3Dat, 0x30000000, 4);
    gpio_.Write(kGp0Set, kClk | kCs, 4);
    gpio_.Write(kGp3Set, kRst | kData, 4);
    gpio_.Write(kGp3Clr, kRst, 4);
    gpio_.Write(kGp3Set, kRst, 4);
  }
  const Opcodes &op() const { return GetParam() == DisplayKind::kPhilips ? kPhilips : kEpson; }

  void Frame(unsigned int word) {
    gpio_.Write(kGp0Clr, kCs, 4);
    for (int bit = 9; bit >= 0; --bit) {
      gpio_.Write((word >> bit) & 1 ? kGp3Set : kGp3Clr, kData, 4);
      gpio_.Write(kGp0Set, kClk, 4);
      gpio_.Write(kGp0Clr, kClk, 4);
    }
    gpio_.Write(kGp0Set, kCs, 4);
    gpio_.Write(kGp0Set, kClk, 4);
    gpio_.Write(kGp3Set, kData, 4);
  }
  void Command(std::uint8_t c, std::vector<std::uint8_t> data = {}) {
    Frame(c);
    for (std::uint8_t d : data) Frame(0x100u | d);
  }
  void Window(int c0, int c1, int p0, int p1) {
    Command(op().caset, {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c1)});
    Command(op().paset, {static_cast<std::uint8_t>(p0), static_cast<std::uint8_t>(p1)});
    Command(op().ramwr);
  }

  Clock clock_;
  Gpio gpio_;
  std::unique_ptr<DisplayPanel> panel_;
};

TEST_P(PanelTest, WindowFillsAlongTheColumnsOfItsLowestPageFirst) {
  Window(10, 12, 20, 21);
  for (std::uint8_t v = 1; v <= 7; ++v) Frame(0x100u | v);
  EXPECT_EQ(panel_->ram(11, 20), 2);
  EXPECT_EQ(panel_->ram(12, 20), 3);
  EXPECT_EQ(panel_->ram(10, 21), 4);
  EXPECT_EQ(panel_->ram(12, 21), 6);
  EXPECT_EQ(panel_->ram(10, 20), 7);  // past the window's end, back to its first pixel
  EXPECT_EQ(panel_->ram(13, 20), 0xFF);
  EXPECT_EQ(panel_->ram(10, 22), 0xFF);
  // Any command ends the memory write.
  Command(op().nop);
  Frame(0x100u | 0x55);
  EXPECT_EQ(panel_->ram(11, 20), 2);
  EXPECT_EQ(panel_->frames().size(), 7u + 7u + 2u);
  EXPECT_TRUE(panel_->frames().back().data);
  EXPECT_EQ(panel_->frames().back().value, 0x55);
}

TEST_P(PanelTest, PictureShowsRamWithPageZeroAtTheBottomAndBlackWhenOff) {
  Command(op().sleep_out);
  Window(5, 5, 0, 0);
  Frame(0x100u | 0xE0);                   // red at column 5, page 0
  EXPECT_EQ(panel_->pixel(5, 131).r, 0);  // off: black
  Command(op().on);
  EXPECT_TRUE(panel_->display_on());
  EXPECT_EQ(panel_->pixel(5, 131).r, 255);
  EXPECT_EQ(panel_->pixel(5, 131).g, 0);
  EXPECT_EQ(panel_->pixel(5, 130).g, 255);
  Command(op().off);
  EXPECT_EQ(panel_->pixel(5, 130).g, 0);
  const std::string path = std::string(CORVANE_BINARY_DIR) + "/screens/model/off.png";
  EXPECT_TRUE(panel_->WritePng(path));
  std::ifstream png(path, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_P(PanelTest, ContrastKeepsTheLastValueAndUnknownCommandsAreFlagged) {
  Command(op().contrast, {40, 3});
  EXPECT_EQ(panel_->contrast(), 40);
  EXPECT_TRUE(panel_->unknown_commands().empty());
  Command(0xFF);  // known to neither controller
  ASSERT_EQ(panel_->unknown_commands().size(), 1u);
  EXPECT_EQ(panel_->unknown_commands()[0].value, 0xFF);
}

TEST_P(PanelTest, TheOtherControllersOpcodesAreUnknown) {
  const Opcodes &other = GetParam() == DisplayKind::kPhilips ? kEpson : kPhilips;
  Command(other.ramwr);
  Command(other.on);
  Command(other.sleep_out);
  EXPECT_EQ(panel_->unknown_commands().size(), 3u);
  EXPECT_FALSE(panel_->display_on());
}

TEST_P(PanelTest, ResetTurnsTheDisplayOffAndStartsTheBitCountAfresh) {
  Command(op().sleep_out);
  Command(op().on);
  gpio_.Write(kGp0Clr, kCs, 4);
  gpio_.Write(kGp0Clr, kClk, 4);
  gpio_.Write(kGp0Set, kClk, 4);  // one stray bit
  gpio_.Write(kGp0Set, kCs, 4);
  EXPECT_EQ(panel_->pending_bits(), 1);
  gpio_.Write(kGp3Clr, kRst, 4);
  gpio_.Write(kGp3Set, kRst, 4);
  EXPECT_EQ(panel_->pending_bits(), 0);
  EXPECT_FALSE(panel_->display_on());
  EXPECT_TRUE(panel_->sleeping());
}

INSTANTIATE_TEST_SUITE_P(Controllers, PanelTest,
                         ::testing::Values(DisplayKind::kEpson, DisplayKind::kPhilips),
                         [](const auto &info) {
                           return info.param == DisplayKind::kPhilips ? "Philips" : "Epson";
                         });

// Draws a glyph into a RAM the way the firmware does, `scale` pixels to a font pixel.
void Draw(PanelRam &ram, int column, int page, int code, int scale, std::uint8_t ink = 0x00,
          std::uint8_t paper = 0xFF) {
  ram.SetColumns(static_cast<std::uint8_t>(column),
                 static_cast<std::uint8_t>(column + 8 * scale - 1));
  ram.SetPages(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(page + 16 * scale - 1));
  ram.StartWrite();
  for (int row = 15; row >= 0; --row) {
    for (int r = 0; r < scale; ++r) {
      for (int bit = 7; bit >= 0; --bit) {
        for (int c = 0; c < scale; ++c) ram.Write((FontGlyph(code)[row] >> bit) & 1 ? ink : paper);
      }
    }
  }
}

class ScreenReaderTest : public ::testing::Test {
 protected:
  ScreenReaderTest() {
    ram_.SetColumns(0, 131);
    ram_.SetPages(0, 131);
    ram_.StartWrite();
    for (int i = 0; i < 132 * 132; ++i) ram_.Write(0xFF);
  }
  PanelRam ram_;
};

TEST_F(ScreenReaderTest, ReadsCellsOnTheGridAndBlanksAsSpaces) {
  Draw(ram_, 2, 114, 'H', 1);    // column 1, row 1
  Draw(ram_, 122, 2, 'z', 1);    // column 16, row 8
  Draw(ram_, 10, 114, '\\', 1);  // the substitute glyph reads as itself
  EXPECT_EQ(ReadTextRow(ram_, 1), "H\\              ");
  EXPECT_EQ(ReadTextRow(ram_, 8), "               z");
  EXPECT_EQ(ReadTextRow(ram_, 4), std::string(16, ' '));
  EXPECT_EQ(ReadTextRow(ram_, 0), "");
  EXPECT_EQ(ReadTextRow(ram_, 9), "");
}

TEST_F(ScreenReaderTest, DarkInkOfAnyShadeCountsButColourAndShiftedGlyphsDoNot) {
  Draw(ram_, 2, 98, 'A', 1, 0x02);         // dark blue ink still reads
  Draw(ram_, 10, 98, 'A', 1, 0x00, 0xE0);  // red paper: neither ink nor background
  Draw(ram_, 19, 98, 'A', 1);              // one column off the grid
  const std::string row = ReadTextRow(ram_, 2);
  EXPECT_EQ(row.substr(0, 4), "A???");
}

TEST_F(ScreenReaderTest, ReadsTheSevenDoubleSizeDigits) {
  const char *digits = "12 4567";
  for (int i = 0; i < 7; ++i) Draw(ram_, 2 + 16 * i, 82, digits[i], 2);
  EXPECT_EQ(ReadFrequencyDigits(ram_), "12 4567");
  // A normal-size glyph where a digit belongs reads as no digit.
  Draw(ram_, 2, 82, '8', 1);
  EXPECT_EQ(ReadFrequencyDigits(ram_)[0], '?');
}

}  // namespace
}  // namespace corvane::sim
